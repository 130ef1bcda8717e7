/*
 * Computes the value of a formula by walking its tree recursively, with operands checked for type
 * at the moment an operator uses them. EvaluateText chains tokenizing, parsing and evaluation;
 * Evaluate starts from a tree already parsed. Inside, Eval handles the operators that may skip
 * their right side and hands the rest to Binary with both values ready. Type mismatches and
 * unusable operands surface as ExprError, which nothing here catches.
 */
#include "nutrition/expr_eval.hpp"

#include <cmath>
#include <cstdint>

#include <re2/re2.h>

namespace nutrition {

namespace {

// Texts and patterns are held to a length that keeps one match cheap.
constexpr size_t kMaxMatchLength = 1000;

double NumberOf(const ExprValue& v, std::string_view op) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    throw ExprError("'" + std::string(op) + "' needs a number, not a " + std::string(KindName(v)));
}

bool TruthOf(const ExprValue& v, std::string_view op) {
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    throw ExprError("'" + std::string(op) + "' needs a truth value, not a " + std::string(KindName(v)));
}

// The reference points into `v`, so it is valid no longer than that value.
const std::string& TextOf(const ExprValue& v, std::string_view op) {
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    throw ExprError("'" + std::string(op) + "' needs a text, not a " + std::string(KindName(v)));
}

// The whole number of a bitwise operand; values outside the 64-bit range fail.
int64_t WholeOf(const ExprValue& v, std::string_view op) {
    double d = NumberOf(v, op);
    // Casting a double outside the int64_t range is undefined, so it is refused first. The upper
    // bound is 2^63 itself and excluded, while -2^63 fits and is allowed; NaN and infinities fail
    // isfinite.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        throw ExprError("'" + std::string(op) + "' needs a number in the 64-bit range");
    }
    // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    return static_cast<int64_t>(d);
}

int ShiftOf(const ExprValue& v, std::string_view op) {
    int64_t n = WholeOf(v, op);
    // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++.
    if (n < 0 || n > 63) throw ExprError("'" + std::string(op) + "' shifts by 0 to 63 places");
    return static_cast<int>(n);
}

// Gives -1, 0 or 1 for less, equal or greater. The extra result 2 matches none of the ordering
// tests in Binary, so all four are false when a NaN is involved.
int Compare(const ExprValue& a, const ExprValue& b, std::string_view op) {
    if (a.index() == 0 && b.index() == 0) {
        double x = std::get<double>(a), y = std::get<double>(b);
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));  // 2: NaN, unordered
    }
    if (a.index() == 1 && b.index() == 1) {
        // Texts compare byte by byte, so '10' comes before '9'.
        int c = std::get<std::string>(a).compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    throw ExprError("'" + std::string(op) + "' compares two numbers or two texts");
}

bool Matches(const ExprValue& text, const ExprValue& pattern, std::string_view op) {
    const std::string& t = TextOf(text, op);
    const std::string& p = TextOf(pattern, op);
    if (t.size() > kMaxMatchLength || p.size() > kMaxMatchLength) throw ExprError("text too long to match");
    // RE2, not std::regex: a backtracking matcher takes exponential time on
    // patterns such as "^a.*+++++b", and stored formulas must never hang a worker.
    RE2 re(p, RE2::Quiet);
    if (!re.ok()) throw ExprError("invalid pattern '" + p + "': " + re.error());
    // A match anywhere in the text counts; a pattern needs ^ and $ to cover all of it.
    return RE2::PartialMatch(t, re);
}

class Evaluator {
public:
    explicit Evaluator(const ExprFunctions& functions) : functions_(functions) {}

    ExprValue Eval(const ExprNode& n) {
        switch (n.kind) {
            case ExprNode::Kind::Literal: return n.value;
            case ExprNode::Kind::Name: throw ExprError("No parameter '" + n.text + "' found.");
            // The parser lets a list through as an operand inside the right side of "in", as in "x
            // in (1, 2) + 3"; evaluation stops it here.
            case ExprNode::Kind::List: throw ExprError("a list of values is only allowed after 'in'");
            case ExprNode::Kind::Call: return Call(n);
            case ExprNode::Kind::Prefix: return Prefix(n.text, Eval(*n.children[0]));
            case ExprNode::Kind::Condition:
                // Just the chosen branch is evaluated, so an error in the other one stays
                // unnoticed.
                return TruthOf(Eval(*n.children[0]), "?") ? Eval(*n.children[1]) : Eval(*n.children[2]);
            case ExprNode::Kind::Binary: break;
        }
        const std::string& op = n.text;
        const ExprNode& right = *n.children[1];
        ExprValue a = Eval(*n.children[0]);
        // The operators that may leave their right side unevaluated.
        if (op == "&&") return TruthOf(a, op) && TruthOf(Eval(right), op);
        if (op == "||") return TruthOf(a, op) || TruthOf(Eval(right), op);
        if (op == "??") return a;  // the left side always has a value here
        // Must come before the general case below, because Eval throws on a List node; In walks
        // the items itself.
        if (op == "in") return In(a, right);
        return Binary(op, a, Eval(right));
    }

private:
    ExprValue Call(const ExprNode& n) {
        std::vector<ExprValue> args;
        args.reserve(n.children.size());
        for (const auto& c : n.children) args.push_back(Eval(*c));
        auto it = functions_.find(n.text);
        // Parsing checked names against the set it was given, but Evaluate may receive a different
        // table, so the lookup is checked again.
        if (it == functions_.end()) throw ExprError("unknown function '" + n.text + "'");
        return it->second(args);
    }

    static ExprValue Prefix(const std::string& op, const ExprValue& v) {
        if (op == "-") return -NumberOf(v, op);
        if (op == "!") return !TruthOf(v, op);
        // Works on the 64-bit integer: ~5 gives -6. Going back to double rounds results beyond
        // 2^53 that it cannot hold exactly.
        return static_cast<double>(~WholeOf(v, op));
    }

    bool In(const ExprValue& a, const ExprNode& right) {
        // A single item in parentheses is parsed without a List node, so "3 in (3)" arrives here
        // as a plain equality test.
        if (right.kind != ExprNode::Kind::List) return a == Eval(right);
        for (const auto& item : right.children) {
            // Values of different kinds are unequal, not an error: 1 is not in ('1', '2'). The
            // first hit ends the search and later items are not evaluated.
            if (a == Eval(*item)) return true;
        }
        return false;
    }

    static ExprValue Binary(const std::string& op, const ExprValue& a, const ExprValue& b) {
        if (op == "+") {
            // One text operand is enough to make "+" a join; otherwise both sides must be numbers,
            // and a truth value throws.
            if (a.index() == 1 || b.index() == 1) return JoinText(a) + JoinText(b);
            return NumberOf(a, op) + NumberOf(b, op);
        }
        if (op == "-") return NumberOf(a, op) - NumberOf(b, op);
        if (op == "*") return NumberOf(a, op) * NumberOf(b, op);
        if (op == "/") return NumberOf(a, op) / NumberOf(b, op);
        // fmod keeps the sign of the left side: -7 % 3 is -1. A zero divisor gives NaN.
        if (op == "%") return std::fmod(NumberOf(a, op), NumberOf(b, op));
        if (op == "**") return std::pow(NumberOf(a, op), NumberOf(b, op));
        // Shifting the unsigned form drops bits that leave the top, and the result is read back as
        // signed: 1 << 63 gives -2^63.
        if (op == "<<") return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(WholeOf(a, op)) << ShiftOf(b, op)));
        if (op == ">>") return static_cast<double>(WholeOf(a, op) >> ShiftOf(b, op));
        if (op == "&") return static_cast<double>(WholeOf(a, op) & WholeOf(b, op));
        if (op == "|") return static_cast<double>(WholeOf(a, op) | WholeOf(b, op));
        if (op == "^") return static_cast<double>(WholeOf(a, op) ^ WholeOf(b, op));
        if (op == "==") return a == b;
        if (op == "!=") return !(a == b);
        if (op == "=~") return Matches(a, b, op);
        if (op == "!~") return !Matches(a, b, op);
        int c = Compare(a, b, op);
        if (op == ">") return c == 1;
        if (op == ">=") return c == 1 || c == 0;
        if (op == "<") return c == -1;
        // Reached by any operator not handled above, so a new binary operator in the parser needs
        // its own line before this one.
        return c == -1 || c == 0;  // "<="
    }

    const ExprFunctions& functions_;
};

}  // namespace

std::set<std::string, std::less<>> FunctionNames(const ExprFunctions& functions) {
    std::set<std::string, std::less<>> names;
    for (const auto& [name, fn] : functions) names.insert(name);
    return names;
}

std::optional<ExprValue> Evaluate(const ExprNode* tree, const ExprFunctions& functions) {
    if (!tree) return std::nullopt;
    return Evaluator(functions).Eval(*tree);
}

std::optional<ExprValue> EvaluateText(std::string_view formula, const ExprFunctions& functions) {
    // Both steps use the same function table, so a call that parses is also found at evaluation. A
    // blank formula yields no tokens, a null tree and thus no value.
    ExprTree tree = ParseExpr(Tokenize(formula), FunctionNames(functions));
    return Evaluate(tree.get(), functions);
}

}  // namespace nutrition
