// A console program: greets every name given on the command line, or the world.
#include "greeter.h"

#include <iostream>

int main(int argc, char *argv[])
{
    Greeter greeter("Hello");
    if (argc < 2) {
        std::cout << greeter.Greet("world") << '\n';
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        std::cout << greeter.Greet(argv[i]) << '\n';
    std::cout << "Names greeted: " << greeter.Count() << '\n';
    return 0;
}
