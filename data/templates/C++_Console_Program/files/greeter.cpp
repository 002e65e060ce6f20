// Builds greetings; an example of a class kept in its own header and source file.
#include "greeter.h"

#include <utility>

Greeter::Greeter(std::string salutation) : m_salutation(std::move(salutation)) {}

std::string Greeter::Greet(const std::string &name)
{
    ++m_count;
    return m_salutation + ", " + (name.empty() ? std::string("stranger") : name) + "!";
}
