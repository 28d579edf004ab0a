// A name held together with its strided FNV-1a hash, computed once when the text is given.
// Containers key on the stored hash; equal hashes fall back to comparing the texts, because the
// stride samples only every s-th byte of long texts and distinct long names could otherwise merge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brivell {

// 32-bit FNV-1a over the bytes at 0, s, 2s, ... (s = n / 127 + 1) before the first zero byte.
[[nodiscard]] uint32_t stridedHash(std::string_view text);

class HashedString {
public:
    static constexpr uint32_t EmptyHash = 2166136261u;

    HashedString() = default;
    HashedString(std::string text)
        : text_(std::move(text))
        , hash_(stridedHash(text_))
    {
    }
    HashedString(std::string_view text)
        : HashedString(std::string(text))
    {
    }
    HashedString(const char* text)
        : HashedString(std::string(text))
    {
    }

    const std::string& text() const { return text_; }
    uint32_t hash() const { return hash_; }
    const char* c_str() const { return text_.c_str(); }

    void setText(std::string text);

    friend bool operator==(const HashedString& a, const HashedString& b)
    {
        return a.hash_ == b.hash_ && a.text_ == b.text_;
    }
    // Ascending hash; the text only breaks ties between distinct texts that share a hash.
    friend bool operator<(const HashedString& a, const HashedString& b)
    {
        if (a.hash_ != b.hash_)
            return a.hash_ < b.hash_;
        return a.text_ < b.text_;
    }

private:
    std::string text_;
    uint32_t hash_ = EmptyHash;
};

// Hash containers use the stored hash itself, without further mixing.
struct HashedStringHash {
    size_t operator()(const HashedString& s) const { return s.hash(); }
};

} // namespace Brivell
