// SPDX-License-Identifier: MIT
// The errors the core raises; their message is what the user reads.
#pragma once

#include <stdexcept>
#include <string>

class QuillcastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be read or written.
class FileError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

// A request that did not get an answer: no connection, a time-out, an oversized answer.
class TransportError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

// A long task ended early because it was asked to stop.
class Cancelled : public QuillcastError {
public:
    Cancelled() : QuillcastError("cancelled") {}
};

// A value typed by the user that cannot be used.
class InputError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

// The message as an error box shows it: a full stop is added after a last character that
// sorts after the full stop, as letters and digits do.
inline std::string WithFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}
