// brindlow links the framework's older release only: every framework object in
// its link map comes from the corvane_older archive, and nothing from corvane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(BrindlowLink, OnlyTheOlderFrameworkObjects) {
  std::ifstream in(BRINDLOW_LINK_MAP);
  ASSERT_TRUE(in) << "no link map at " << BRINDLOW_LINK_MAP;
  const std::string map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An archive member appears as ".../libNAME.a(member.o)".
  const std::regex member(R"(lib(corvane\w*)\.a\(([^)]+)\))");
  std::set<std::string> archives;
  std::set<std::string> objects;
  for (auto it = std::sregex_iterator(map.begin(), map.end(), member); it != std::sregex_iterator();
       ++it) {
    archives.insert((*it)[1]);
    objects.insert((*it)[2]);
  }
  EXPECT_EQ(archives, std::set<std::string>{"corvane_older"});
  // The objects that start-up, routing and the chain cannot do without.
  for (const char* object : {"run.cc.o", "route_handler.cc.o", "setup.cc.o", "config.cc.o"}) {
    EXPECT_TRUE(objects.contains(object)) << object;
  }
}

}  // namespace
