/*
 * Scans RIB text in one pass, one character at a time, and sorts what it meets into newlines,
 * blanks, comments, quoted strings, brackets, words and numbers. Each problem is recorded with its
 * line number. Nesting is tracked with counters for the world and attribute blocks and a flag for
 * an open array, and these are checked once more at the end. CheckFile reads a whole file and
 * passes its text to Check; a file that cannot be opened yields one problem and no scan.
 */
#include "RibChecker.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace RibCheck {

namespace {

// Every request name the writer may emit; any other word is reported as unknown.
const std::set<std::string> kRequests = {
    "Option", "Display", "PixelFilter", "PixelSamples", "Format", "Projection", "Clipping",
    "ScreenWindow", "Transform", "ConcatTransform", "WorldBegin", "WorldEnd", "LightSource",
    "Attribute", "AttributeBegin", "AttributeEnd", "Surface", "PointsPolygons", "Detail",
    "DetailRange", "Procedural", "MakeTexture"};

bool IsNumber(const std::string& token) {
  // Plain decimal numbers only: no "inf", "nan", hexadecimal or comma decimals.
  if (token.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  // strtod must use the whole token: "1e" or "1-2" pass the character filter but leave characters
  // over.
  return end == token.c_str() + token.size() && std::isfinite(value);
}

}  // namespace

std::vector<std::string> Check(const std::string& text, bool archive) {
  std::vector<std::string> problems;
  const auto problem = [&problems](size_t line, const std::string& what) {
    problems.push_back("line " + std::to_string(line) + ": " + what);
  };
  size_t line = 1;
  bool inArray = false;
  int world = 0;
  int attributes = 0;
  bool sawRequest = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      const size_t end = text.find('"', i + 1);
      const size_t newline = text.find('\n', i + 1);
      // A string may not span lines; an unterminated one ends the scan at once with the problems
      // found so far.
      if (end == std::string::npos || newline < end) {
        problem(line, "unterminated string");
        return problems;
      }
      i = end + 1;
    } else if (c == '[') {
      // A nested [ is reported, and the scan goes on as if one array were open.
      if (inArray) problem(line, "nested [");
      inArray = true;
      ++i;
    } else if (c == ']') {
      if (!inArray) problem(line, "] without [");
      inArray = false;
      ++i;
    } else {
      size_t end = i;
      // A token runs up to the next blank, newline, bracket, quote or #, so "[1" splits into a
      // bracket and a number.
      while (end < text.size() && std::string(" \t\n[]\"#").find(text[end]) == std::string::npos) {
        ++end;
      }
      const std::string token = text.substr(i, end - i);
      i = end;
      // Words start with a letter; anything else must be a number, and a number counts only after
      // some request has appeared.
      if (std::isalpha(static_cast<unsigned char>(token[0]))) {
        if (inArray) problem(line, "request inside an array: " + token);
        if (kRequests.count(token) == 0) problem(line, "unknown request " + token);
        sawRequest = true;
        if (token == "WorldBegin") {
          // An archive may never open a world, and a main file opens exactly one.
          if (archive || world != 0) problem(line, "misplaced WorldBegin");
          ++world;
        } else if (token == "WorldEnd") {
          if (world != 1 || attributes != 0) problem(line, "misplaced WorldEnd");
          --world;
        } else if (token == "AttributeBegin") {
          // Attribute blocks may stand at the top level of an archive.
          if (!archive && world != 1) problem(line, "AttributeBegin outside the world");
          ++attributes;
        } else if (token == "AttributeEnd") {
          if (attributes == 0) problem(line, "AttributeEnd without AttributeBegin");
          // After an unmatched end the counter goes negative, so the final check also reports an
          // unclosed AttributeBegin.
          --attributes;
        }
      } else if (!IsNumber(token)) {
        problem(line, "bad token '" + token + "'");
      } else if (!sawRequest) {
        problem(line, "value before any request");
      }
    }
  }
  if (inArray) problem(line, "unclosed [");
  if (attributes != 0) problem(line, "unclosed AttributeBegin");
  if (!archive && world != 0) problem(line, "WorldBegin without WorldEnd");
  // The search is plain text, so WorldEnd inside a comment also satisfies it.
  if (!archive && text.find("WorldEnd") == std::string::npos) problem(line, "no WorldEnd");
  return problems;
}

std::vector<std::string> CheckFile(const std::string& path, bool archive) {
  // Binary mode hands the bytes to Check unchanged, line endings included.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {"cannot read " + path};
  std::ostringstream text;
  text << in.rdbuf();
  return Check(text.str(), archive);
}

}  // namespace RibCheck
