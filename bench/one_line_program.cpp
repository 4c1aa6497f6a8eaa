// The yardstick of the whole-run timing: a C++ program that prints one line.
#include <iostream>

int main() { std::cout << "one line\n"; }
