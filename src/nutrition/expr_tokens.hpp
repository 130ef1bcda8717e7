#pragma once

#include <string>
#include <string_view>
#include <vector>

// The tokens of the formula language.
namespace nutrition {

struct Token {
    enum class Kind { Number, Text, Bool, Name, Symbol };
    Kind kind;
    std::string text;   // the text's content, the name, or the symbol ("**", "in", "(", ...)
    double number = 0;  // of a number
    bool truth = false; // of a truth value
};

// Splits a formula into tokens: decimal and "0x" hexadecimal numbers, texts in
// single or double quotes (a backslash takes the next character as it is),
// true and false, names (letters, digits, "_", "." and every non-ASCII byte,
// not beginning with a digit) and the operators. Throws ExprError.
std::vector<Token> Tokenize(std::string_view formula);

}  // namespace nutrition
