#pragma once

#include <QString>
#include <utility>

// Outcome of a store operation: success, or an error code with its text.
enum class StoreError {
    None,
    Closed,          // the box was closed
    NotOpen,         // no open box of that name
    WrongClass,      // the box holds another record class
    Locked,          // another holder has the box's lock file
    Io,              // file system failure
    Corrupt,         // a well-checksummed entry whose contents cannot be read
    Initialization,  // a required field has no value
    Type,            // a value of another kind than declared, or of no known type
    Binding,         // record already stored elsewhere, or not stored at all
    Key,             // invalid key (text too long, counter exhausted)
    Registry,        // adapter refused
};

class [[nodiscard]] StoreStatus
{
public:
    StoreStatus() = default;
    static StoreStatus failure(StoreError code, QString message, int systemError = 0)
    {
        StoreStatus status;
        status.m_code = code;
        status.m_error = std::move(message);
        status.m_systemError = systemError;
        return status;
    }

    bool ok() const { return m_code == StoreError::None; }
    explicit operator bool() const { return ok(); }
    StoreError code() const { return m_code; }
    const QString &errorString() const { return m_error; }
    // The errno of a file system failure, when known (else 0).
    int systemError() const { return m_systemError; }

private:
    StoreError m_code = StoreError::None;
    QString m_error;
    int m_systemError = 0;
};

template <class T>
class [[nodiscard]] StoreResult
{
public:
    StoreResult(T value) : m_value(std::move(value)) {}
    StoreResult(StoreStatus failure) : m_status(std::move(failure)) {}

    bool ok() const { return m_status.ok(); }
    explicit operator bool() const { return ok(); }
    StoreError code() const { return m_status.code(); }
    const QString &errorString() const { return m_status.errorString(); }
    const StoreStatus &status() const { return m_status; }

    // Meaningful only when ok().
    const T &value() const { return m_value; }
    T &value() { return m_value; }

private:
    StoreStatus m_status;
    T m_value{};
};
