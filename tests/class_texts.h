// Class text for the tests and the benchmarks: classes with their stripped
// text written by hand, and generated text.
#pragma once

#include <stddef.h>

#include <random>
#include <string>
#include <vector>

// A class text and what the function pass and then the block pass leave of
// it, written by hand. All ASCII, so that each also serves as UTF-16 text of
// one unit per byte.
struct ClassStrip {
  const char* name;
  std::string text;
  std::string stripped;
};

// The engine's tests run each through both passes, the rewrite's tests
// through a class file. The first is a whole class with an item of each
// kind; the others show how the two passes meet: the block pass over the
// function pass's output, with the names read before the first.
const std::vector<ClassStrip>& ClassStrips();

// A class-like text of up to maxFragments lines drawn from a table of class
// lines and odd fragments (replication blocks, keywords in other letter
// cases, every order of block specifiers, numbered ones among them,
// delegates, directives, comments, nested ones among them, and literals
// holding keywords and braces, parameter lists holding braces, semicolons
// and parentheses, and pieces of each among them), line breaks sometimes
// bare or dropped, one text in four with line feeds alone, and zero bytes:
// the inputs on which passes are compared with each other.
std::string MakeClassText(std::mt19937* random, int maxFragments);

enum LineEnds { kCrLf, kLineFeeds };

// A class of about size bytes as an author would write it: header comment,
// class line, a replication block that names some of its functions and
// events, variables, native declarations, functions with nested bodies and
// literals and comments (nested ones among them) in them, parameter lists
// with brace hints and defaults in parentheses, events and states with
// specifiers in several orders and letter cases (states holding functions),
// delegates with bodies and declared with brace hints, commented-out
// functions holding comments, directive lines, and a defaultproperties
// section.
std::string MakeRealisticClass(size_t size, unsigned seed = 20240611,
                               LineEnds ends = kCrLf);
