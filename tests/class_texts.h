// Generated class text for the tests and the benchmarks.
#pragma once

#include <stddef.h>

#include <random>
#include <string>

// A class-like text of up to maxFragments lines drawn from a table of class
// lines and odd fragments (replication blocks, keywords in other letter
// cases, every order of block modifiers, delegates, directives, comments and
// literals holding keywords and braces, and pieces of each among them), line
// breaks sometimes bare or dropped, one text in four with line feeds alone,
// and zero bytes: the inputs on which passes are compared with each other.
std::string MakeClassText(std::mt19937* random, int maxFragments);

enum LineEnds { kCrLf, kLineFeeds };

// A class of about size bytes as an author would write it: header comment,
// class line, a replication block that names some of its functions and
// events, variables, native declarations, functions with nested bodies and
// literals and comments in them, events and states with modifiers in several
// orders and letter cases (states holding functions), delegates with bodies,
// commented-out functions, directive lines, and a defaultproperties section.
std::string MakeRealisticClass(size_t size, unsigned seed = 20240611,
                               LineEnds ends = kCrLf);
