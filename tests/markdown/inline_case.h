#pragma once
// The table form shared by the inline and escape tests.

#include "dump.h"

#include <gtest/gtest.h>

#include <string>

namespace markdown_test {

// One inline case: the source, its inline form, and "destination|title" per link
// joined by ';'.
struct Inline_Case {
  const char *source;
  const char *shown;
  const char *links;
};

inline std::string links_of(const markdown::Document &doc) {
  std::string out;
  for (const markdown::Link &l : doc.links) {
    if (!out.empty()) out += ";";
    out += std::string(l.destination) + "|" + std::string(l.title);
  }
  return out;
}

inline void check(const Inline_Case &c) {
  EXPECT_EQ(inline_of(c.source), c.shown) << "source: " << c.source;
  markdown::Document doc = markdown::parse(c.source);
  EXPECT_EQ(links_of(doc), c.links) << "source: " << c.source;
}

} // namespace markdown_test
