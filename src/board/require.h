// The one way the program ends on input it cannot continue from.
#pragma once

// Ends the program with status 1 after printing the formatted message when
// the condition is false. Fuzz builds unwind instead (RequireFailure).
void require(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
