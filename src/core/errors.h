// The one error type that operations raise; its text reaches the user as it stands.
#pragma once
#include <QString>
#include <stdexcept>

class VelmoraError : public std::runtime_error {
public:
    explicit VelmoraError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};
