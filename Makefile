PROGRAM ?= vellamy
PROGRAMS := vellamy brindlow morvick dalvenne quillet pennarow

.PHONY: test run

test:
	@scripts/install-deps
	@scripts/test

run:
	@scripts/install-deps
	@scripts/run $(PROGRAM)
