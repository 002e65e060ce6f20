// Builds greetings; an example of a class kept in its own header and source file.
#ifndef GREETER_H
#define GREETER_H

#include <string>

class Greeter {
public:
    explicit Greeter(std::string salutation);
    // "Hello, name!"; an empty name is greeted as "stranger".
    std::string Greet(const std::string &name);
    // How many greetings this object has made.
    int Count() const { return m_count; }

private:
    std::string m_salutation;
    int m_count = 0;
};

#endif
