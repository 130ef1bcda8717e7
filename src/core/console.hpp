#pragma once

#include <string>
#include <string_view>

namespace core {

// "2006/01/02 15:04:05" in local time: the stamp of console lines.
std::string ConsoleStamp();

// One line on standard error: the stamp, a blank, the text.
void ConsoleLine(std::string_view text);
// The same without the line end: the next line follows on it.
void ConsoleText(std::string_view text);

// Console error line of the handlers: stamp, blank, label, blank, error text.
void ConsoleError(std::string_view label, std::string_view error);

// Whole lines (each ending in a line end) on standard output. Lines keep their
// bytes and their order, and a line is never split by another. Until
// BufferConsole they go straight to stdio.
void WriteOut(std::string_view lines);
// Whole lines on standard error, written at once: they are the rare error
// lines, which whoever watches the process reads the moment a request failed.
void WriteErr(std::string_view lines);

// From now on standard output's lines are gathered and written by a
// background writer in large writes: at least every 50 ms, as soon as 64 KiB
// wait, and at once when it is a terminal (lines that arrive during a write,
// or within 2 ms after it, go out together in the next). A second call changes nothing.
void BufferConsole();

// Writes every line gathered so far (and stdio's own buffers): the last thing
// before the process ends.
void FlushConsole() noexcept;

}  // namespace core
