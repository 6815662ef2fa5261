/*
 * Saves each variable's value the first time it is set through this object, and the destructor
 * writes every saved value back; a variable that was absent is unset again. Copying is deleted, so
 * only one object restores a given set of values.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <map>
#include <optional>

// Sets or removes environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.constData(), value->constData(), 1);
            else
                ::unsetenv(name.constData());
        }
    }

    void set(const char* name, const std::optional<QString>& value)
    {
        // Only the first change saves a value. With HOME=/a, setting /b and then /c still restores
        // /a.
        if (!m_saved.contains(name))
            m_saved[name] =
                qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        if (value)
            ::setenv(name, value->toUtf8().constData(), 1);
        else
            ::unsetenv(name);
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};
