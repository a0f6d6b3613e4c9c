PROGRAM ?= vellamy

.PHONY: test run

test:
	@scripts/install-deps
	@scripts/test

run:
	$(if $(wildcard $(PROGRAM)/CMakeLists.txt),,$(error make run: there is no program '$(PROGRAM)' yet))
	@scripts/install-deps
	@scripts/run $(PROGRAM)
