// RE2's util/logging.h for the Windows build (setup.sh puts it in place of RE2's own).
//
// RE2's own header logs through std::ostringstream. In a statically linked Windows program the
// first use of an iostream brings the C++ library's whole locale machinery, several hundred
// kilobytes, into the executable. This one keeps RE2's interface and its behaviour: the same
// checks, the same text on stderr ("file:line: message"), abort() after a fatal one. The text is
// put together in a std::string by the few insertions RE2 makes: text, characters, numbers and
// its enumerations.

#ifndef UTIL_LOGGING_H_
#define UTIL_LOGGING_H_

#include <string>
#include <type_traits>

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "util/util.h"

// Debug-only checking.
#define DCHECK(condition) assert(condition)
#define DCHECK_EQ(val1, val2) assert((val1) == (val2))
#define DCHECK_NE(val1, val2) assert((val1) != (val2))
#define DCHECK_LE(val1, val2) assert((val1) <= (val2))
#define DCHECK_LT(val1, val2) assert((val1) < (val2))
#define DCHECK_GE(val1, val2) assert((val1) >= (val2))
#define DCHECK_GT(val1, val2) assert((val1) > (val2))

// Always-on checking
#define CHECK(x) \
    if (x) {     \
    } else       \
        LogMessageFatal(__FILE__, __LINE__).stream() << "Check failed: " #x
#define CHECK_LT(x, y) CHECK((x) < (y))
#define CHECK_GT(x, y) CHECK((x) > (y))
#define CHECK_LE(x, y) CHECK((x) <= (y))
#define CHECK_GE(x, y) CHECK((x) >= (y))
#define CHECK_EQ(x, y) CHECK((x) == (y))
#define CHECK_NE(x, y) CHECK((x) != (y))

#define LOG_INFO LogMessage(__FILE__, __LINE__)
#define LOG_WARNING LogMessage(__FILE__, __LINE__)
#define LOG_ERROR LogMessage(__FILE__, __LINE__)
#define LOG_FATAL LogMessageFatal(__FILE__, __LINE__)
#define LOG_QFATAL LOG_FATAL

// It seems that one of the Windows header files defines ERROR as 0.
#ifdef _WIN32
#define LOG_0 LOG_INFO
#endif

#ifdef NDEBUG
#define LOG_DFATAL LOG_ERROR
#else
#define LOG_DFATAL LOG_FATAL
#endif

#define LOG(severity) LOG_##severity.stream()

#define VLOG(x)    \
    if ((x) > 0) { \
    } else         \
        LOG_INFO.stream()

// The text of one message, as std::ostream would write it.
class LogText {
public:
    LogText& operator<<(const char* text) {
        text_ += text != nullptr ? text : "(null)";
        return *this;
    }
    LogText& operator<<(const std::string& text) {
        text_ += text;
        return *this;
    }
    LogText& operator<<(char c) {
        text_ += c;
        return *this;
    }
    LogText& operator<<(bool value) {
        text_ += value ? "1" : "0";
        return *this;
    }
    // Numbers, and enumerations as their numbers.
    template <typename T>
    typename std::enable_if<std::is_integral<T>::value || std::is_enum<T>::value, LogText&>::type operator<<(
        T value) {
        if (std::is_signed<T>::value || std::is_enum<T>::value)
            text_ += std::to_string(static_cast<long long>(value));
        else
            text_ += std::to_string(static_cast<unsigned long long>(value));
        return *this;
    }
    // Anything with data() and size(), such as StringPiece.
    template <typename T>
    auto operator<<(const T& text) -> decltype(text.data(), text.size(), *this) {
        text_.append(text.data(), text.size());
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

class LogMessage {
public:
    LogMessage(const char* file, int line) : flushed_(false) { stream() << file << ":" << line << ": "; }
    void Flush() {
        stream() << "\n";
        const std::string& s = str_.str();
        size_t n = s.size();
        if (fwrite(s.data(), 1, n, stderr) < n) {
        }  // shut up gcc
        flushed_ = true;
    }
    ~LogMessage() {
        if (!flushed_) {
            Flush();
        }
    }
    LogText& stream() { return str_; }

private:
    bool flushed_;
    LogText str_;

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;
};

class LogMessageFatal : public LogMessage {
public:
    LogMessageFatal(const char* file, int line) : LogMessage(file, line) {}
    ATTRIBUTE_NORETURN ~LogMessageFatal() {
        Flush();
        abort();
    }

private:
    LogMessageFatal(const LogMessageFatal&) = delete;
    LogMessageFatal& operator=(const LogMessageFatal&) = delete;
};

#endif  // UTIL_LOGGING_H_
