/*
 * Writes diagnostic lines to std::clog: diagnostic_prefix writes the shared prefix, and the report
 * functions and trace append the rest. use_line_buffered_log swaps the stream's buffer so that
 * each line reaches standard error in one write.
 */
#include "base/diagnostics.hpp"

#include <unistd.h>

#include <cstring>
#include <iostream>

#include "base/descriptor_buffer.hpp"

namespace ombu {

const char* level_name(log_level level) {
    switch (level) {
        case log_level::fatal:
            return "FATAL";
        case log_level::error:
            return "ERROR";
        case log_level::warning:
            return "WARNING";
        case log_level::info:
            return "INFO";
    }
    // Reached only for a value outside the four enumerators, which is then shown as an error.
    return "ERROR";
}

void use_line_buffered_log() {
    // The log stream's own buffer, made once and never destroyed: the
    // standard streams are flushed at exit, after the destruction of
    // ordinary statics.
    static descriptor_buffer* const buffer = new descriptor_buffer(STDERR_FILENO, 1);
    std::clog.rdbuf(buffer);
}

std::ostream& diagnostic_prefix(const reporter& report, log_level level) {
    std::clog << report.program;
    if (!report.tag.empty()) std::clog << '[' << report.tag << ']';
    std::clog << ": " << level_name(level) << ": ";
    return std::clog;
}

void report_error(const reporter& report, std::string_view subject, std::string_view text,
                  log_level level) {
    diagnostic_prefix(report, level) << subject << ": " << text << '\n';
}

void report_system_error(const reporter& report, std::string_view subject, int error,
                         const char* what, log_level level) {
    std::string text;
    // With what "open" the line reads "<subject>: open: <system text>"; without it, that middle
    // part is left off.
    if (what != nullptr) text = std::string(what) + ": ";
    text += std::strerror(error);
    report_error(report, subject, text, level);
}

void trace(const reporter& report, std::string_view text) {
    // The prefix is written only under debug, so otherwise nothing of the line appears.
    if (report.debug) diagnostic_prefix(report, log_level::info) << text << '\n';
}

void report_system_error(const reporter& report, int error) {
    diagnostic_prefix(report, log_level::error) << std::strerror(error) << '\n';
}

}  // namespace ombu
