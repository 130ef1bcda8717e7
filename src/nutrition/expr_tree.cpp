/*
 * Builds the expression tree of a formula by recursive descent over its tokens. The binding
 * strength of an operator follows from the call chain: Conditional binds loosest and calls down
 * through the binary levels to Power, Prefix and Primary, which returns to Conditional for
 * parentheses and arguments. The methods share one position in the token list, moved forward and
 * never back. Two limits of the same size bound the work: one on the parser's own recursion, one
 * on the depth of the finished tree.
 */
#include "nutrition/expr_tree.hpp"

#include <algorithm>
#include <initializer_list>

namespace nutrition {

namespace {

class Parser {
public:
    Parser(const std::vector<Token>& tokens, const std::set<std::string, std::less<>>& functions)
        : tokens_(tokens), functions_(functions) {}

    ExprTree Whole() {
        if (tokens_.empty()) return nullptr;
        ExprTree tree = Conditional();
        // A complete expression may end before the tokens do: in "1 2" the 2 is left over and
        // refused.
        if (pos_ < tokens_.size()) throw ExprError("unexpected " + Describe(tokens_[pos_]));
        return tree;
    }

private:
    // Counts the parser's own recursion, so that "((((...))))" is bounded too.
    struct Nest {
        // One pair of parentheses costs three levels, through Conditional, Power and Prefix, so
        // the limit is reached well before that many brackets.
        explicit Nest(int& depth) : depth_(depth) {
            if (++depth_ > kMaxExprDepth) throw ExprError("formula nested too deeply");
        }
        ~Nest() { --depth_; }
        int& depth_;
    };

    static std::string Describe(const Token& t) {
        switch (t.kind) {
            case Token::Kind::Number: return "number";
            case Token::Kind::Text: return "text";
            case Token::Kind::Bool: return t.truth ? "'true'" : "'false'";
            default: return "'" + t.text + "'";
        }
    }

    bool AtSymbol(std::string_view s) const {
        return pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Symbol && tokens_[pos_].text == s;
    }
    bool AtAny(std::initializer_list<std::string_view> symbols) const {
        return std::any_of(symbols.begin(), symbols.end(), [&](std::string_view s) { return AtSymbol(s); });
    }
    void Expect(std::string_view s) {
        if (!AtSymbol(s)) {
            throw ExprError("expected '" + std::string(s) + "'" +
                            (pos_ < tokens_.size() ? " before " + Describe(tokens_[pos_]) : " at the end"));
        }
        ++pos_;
    }

    // A node over its children; a tree deeper than the cap is refused (the
    // evaluator recurses once per level, also along a long chain of "+").
    static ExprTree Node(ExprNode::Kind kind, std::string text, std::vector<ExprTree> children) {
        auto n = std::make_unique<ExprNode>();
        n->kind = kind;
        n->text = std::move(text);
        n->children = std::move(children);
        // Depth grows from the children upward: in "1+2+3" the inner sum is one deeper than its
        // numbers and the outer sum two deeper, though the parser looped and did not recurse.
        for (const auto& c : n->children) n->depth = std::max(n->depth, c->depth + 1);
        if (n->depth > kMaxExprDepth) throw ExprError("formula nested too deeply");
        return n;
    }
    ExprTree Binary(std::string op, ExprTree left, ExprTree right) {
        std::vector<ExprTree> kids;
        kids.push_back(std::move(left));
        kids.push_back(std::move(right));
        return Node(ExprNode::Kind::Binary, std::move(op), std::move(kids));
    }

    // Parses one level of left-associative operators, with `next` as the level that binds tighter.
    // Folding into `left` makes "8-3-2" into (8-3)-2 = 3.
    template <class Next>
    ExprTree LeftToRight(std::initializer_list<std::string_view> ops, Next next) {
        ExprTree left = (this->*next)();
        while (AtAny(ops)) {
            std::string op = tokens_[pos_++].text;
            left = Binary(std::move(op), std::move(left), (this->*next)());
        }
        return left;
    }

    ExprTree Conditional() {
        Nest nest(depth_);
        ExprTree left = Or();
        while (true) {
            if (AtSymbol("??")) {
                ++pos_;
                left = Binary("??", std::move(left), Or());
            } else if (AtSymbol("?")) {
                ++pos_;
                std::vector<ExprTree> kids;
                kids.push_back(std::move(left));
                kids.push_back(Conditional());
                Expect(":");
                kids.push_back(Conditional());
                return Node(ExprNode::Kind::Condition, {}, std::move(kids));
            } else {
                return left;
            }
        }
    }
    ExprTree Or() { return LeftToRight({"||"}, &Parser::And); }
    ExprTree And() { return LeftToRight({"&&"}, &Parser::Comparison); }
    // All comparisons have equal rank and group from the left: "1 < 2 == true" is (1 < 2) == true.
    ExprTree Comparison() {
        ExprTree left = Bitwise();
        while (AtAny({"==", "!=", ">", ">=", "<", "<=", "=~", "!~", "in"})) {
            std::string op = tokens_[pos_++].text;
            // `op` is copied, not moved, because another argument of the same call still reads it
            // and C++ leaves their order open.
            left = Binary(op, std::move(left), op == "in" ? Bitwise(true) : Bitwise());
        }
        return left;
    }
    // These three operators share one rank, so "4 | 1 & 1" is (4 | 1) & 1 = 1. They bind tighter
    // than comparisons, unlike in C: "6 & 3 == 2" is (6 & 3) == 2.
    ExprTree Bitwise(bool listAllowed = false) {
        // Set anew for the right side of a comparison as well, so permission for a list does not
        // leak past the "in" it belongs to.
        listAllowed_ = listAllowed;
        return LeftToRight({"&", "|", "^"}, &Parser::Shift);
    }
    ExprTree Shift() { return LeftToRight({"<<", ">>"}, &Parser::Additive); }
    ExprTree Additive() { return LeftToRight({"+", "-"}, &Parser::Multiplicative); }
    ExprTree Multiplicative() { return LeftToRight({"*", "/", "%"}, &Parser::Power); }
    // Groups to the right by calling itself: 2 ** 3 ** 2 is 2 ** 9 = 512. A prefix sign belongs to
    // the base, so -2 ** 2 is (-2) ** 2 = 4.
    ExprTree Power() {
        Nest nest(depth_);
        ExprTree base = Prefix();
        if (!AtSymbol("**")) return base;
        ++pos_;
        return Binary("**", std::move(base), Power());
    }
    ExprTree Prefix() {
        Nest nest(depth_);
        if (AtAny({"-", "!", "~"})) {
            std::string op = tokens_[pos_++].text;
            std::vector<ExprTree> kids;
            kids.push_back(Prefix());
            return Node(ExprNode::Kind::Prefix, std::move(op), std::move(kids));
        }
        return Primary();
    }
    ExprTree Primary() {
        if (pos_ >= tokens_.size()) throw ExprError("unexpected end of formula");
        // Saved first, because parsing the items below resets the member before the list check
        // needs it. Clearing it limits the permission to the first operand after "in": "x in 1 +
        // (2, 3)" is refused.
        bool listAllowed = listAllowed_;
        listAllowed_ = false;
        const Token& t = tokens_[pos_++];
        switch (t.kind) {
            case Token::Kind::Number: return Literal(t.number);
            case Token::Kind::Text: return Literal(t.text);
            case Token::Kind::Bool: return Literal(t.truth);
            case Token::Kind::Name:
                // A plain name is accepted here whatever it is; whether it has a value is left to
                // evaluation.
                if (!AtSymbol("(")) return Node(ExprNode::Kind::Name, t.text, {});
                // Checked while parsing, so an unknown function is refused even in a branch that
                // would never be evaluated.
                if (!functions_.contains(t.text)) throw ExprError("unknown function '" + t.text + "'");
                ++pos_;
                return Node(ExprNode::Kind::Call, t.text, Items());
            case Token::Kind::Symbol:
                if (t.text != "(") break;
                {
                    std::vector<ExprTree> items = Items();
                    if (items.empty()) throw ExprError("empty parentheses");
                    // One item is mere grouping and leaves no node behind, so brackets add nothing
                    // to the tree's depth.
                    if (items.size() == 1) return std::move(items.front());
                    if (!listAllowed) throw ExprError("a list of values is only allowed after 'in'");
                    return Node(ExprNode::Kind::List, {}, std::move(items));
                }
        }
        throw ExprError("unexpected " + Describe(t));
    }
    // The items after "(" up to and including ")", separated by ",".
    std::vector<ExprTree> Items() {
        // An empty pair is returned as no items, which suits a call such as "f()"; Primary rejects
        // it for plain parentheses. A trailing comma fails, since another item must follow.
        std::vector<ExprTree> items;
        if (AtSymbol(")")) {
            ++pos_;
            return items;
        }
        while (true) {
            items.push_back(Conditional());
            if (AtSymbol(",")) {
                ++pos_;
                continue;
            }
            Expect(")");
            return items;
        }
    }
    ExprTree Literal(ExprValue v) {
        ExprTree n = Node(ExprNode::Kind::Literal, {}, {});
        n->value = std::move(v);
        return n;
    }

    // Token list and name set are borrowed and must outlive the parser.
    const std::vector<Token>& tokens_;
    const std::set<std::string, std::less<>>& functions_;
    size_t pos_ = 0;
    int depth_ = 0;
    bool listAllowed_ = false;
};

}  // namespace

ExprTree ParseExpr(const std::vector<Token>& tokens, const std::set<std::string, std::less<>>& functions) {
    // Nodes hold copies of names and values, so the tokens may be discarded once the tree is
    // returned.
    return Parser(tokens, functions).Whole();
}

}  // namespace nutrition
