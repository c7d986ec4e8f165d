// Generated class text for the tests and the benchmarks.
#pragma once

#include <stddef.h>

#include <random>
#include <string>

// A class-like text of up to maxFragments lines drawn from a table of class
// lines and odd fragments (replication blocks and block keywords in other
// letter cases among them), line breaks sometimes bare or dropped, and zero
// bytes: the inputs on which passes are compared with each other.
std::string MakeClassText(std::mt19937* random, int maxFragments);

// A class of about size bytes as an author would write it: header comment,
// class line, a replication block that names some of its functions and
// events, variables, native declarations, functions with nested bodies,
// events, states holding functions (block keywords in several letter cases),
// and a defaultproperties section.
std::string MakeRealisticClass(size_t size, unsigned seed = 20240611);
