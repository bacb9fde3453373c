// A small checker for the one-level JSON objects the program prints: reads
// an object of scalar fields (strings, numbers, true/false, null) strictly,
// so a test sees exactly which fields came and of what type. Nested values,
// a field twice, or anything after the object but one line end is refused.
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace synclok::testing {

enum class JsonType { String, Number, Boolean, Null };

struct JsonField {
    JsonType type;
    std::string text;  // a string's content unescaped, or the literal as written
};

using JsonObject = std::map<std::string, JsonField>;

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : t_(text) {}

    std::optional<JsonObject> object() {
        JsonObject fields;
        if (!take('{')) return std::nullopt;
        if (!take('}')) {
            do {
                std::string key;
                if (!string(key) || !take(':')) return std::nullopt;
                std::optional<JsonField> value = scalar();
                if (!value || !fields.emplace(key, *value).second) return std::nullopt;
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        if (i_ < t_.size() && t_[i_] == '\n') ++i_;
        if (i_ != t_.size()) return std::nullopt;
        return fields;
    }

private:
    void blanks() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }
    bool take(char c) {
        blanks();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (i_ >= t_.size()) return false;
                const char e = t_[i_++];
                if (e == 'u') {
                    if (i_ + 4 > t_.size()) return false;
                    c = static_cast<char>(std::stoi(t_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                } else if (e == 'n') {
                    c = '\n';
                } else if (e == '"' || e == '\\' || e == '/') {
                    c = e;
                } else {
                    return false;
                }
            }
            out += c;
        }
        return take('"');
    }
    bool literal(const char* word) {
        const std::string w(word);
        if (t_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    std::optional<JsonField> scalar() {
        blanks();
        JsonField f{JsonType::String, ""};
        if (i_ < t_.size() && t_[i_] == '"') return string(f.text) ? std::optional(f) : std::nullopt;
        if (literal("true")) return JsonField{JsonType::Boolean, "true"};
        if (literal("false")) return JsonField{JsonType::Boolean, "false"};
        if (literal("null")) return JsonField{JsonType::Null, "null"};
        // -?digits(.digits)?([eE][+-]?digits)?
        const std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        const auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
            return i_ > from;
        };
        if (!digits()) return std::nullopt;
        if (i_ < t_.size() && t_[i_] == '.' && (++i_, !digits())) return std::nullopt;
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (!digits()) return std::nullopt;
        }
        return JsonField{JsonType::Number, t_.substr(start, i_ - start)};
    }

    const std::string& t_;
    std::size_t i_ = 0;
};

inline std::optional<JsonObject> readJsonObject(const std::string& text) { return JsonReader(text).object(); }

}  // namespace synclok::testing
