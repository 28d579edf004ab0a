// A vector for trivially copyable items, kept in malloc'ed storage that grows with realloc: a big
// buffer at the top of the heap (or in its own mapping) grows in place instead of being copied to
// new pages and freed, which is most of what filling large arrays and tables costs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Brivell::sgs {

template <typename T> class PodVector {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

public:
    PodVector() = default;
    PodVector(const T* first, const T* last) { append(first, last); }
    PodVector(const PodVector& other)
        : PodVector(other.begin(), other.end())
    {
    }
    PodVector(PodVector&& other) noexcept { swap(other); }
    PodVector& operator=(const PodVector& other)
    {
        if (this != &other) {
            size_ = 0;
            append(other.begin(), other.end());
        }
        return *this;
    }
    PodVector& operator=(PodVector&& other) noexcept
    {
        PodVector gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~PodVector() { std::free(items_); }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& front() { return items_[0]; }
    T& back() { return items_[size_ - 1]; }

    // Exactly n when it grows; never shrinks.
    void reserve(size_t n)
    {
        if (n <= capacity_)
            return;
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* p = std::realloc(items_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        items_ = static_cast<T*>(p);
        capacity_ = n;
    }
    // New items are value-initialised (all-zero bytes).
    void resize(size_t n)
    {
        if (n > size_) {
            makeRoom(n - size_);
            std::memset(static_cast<void*>(items_ + size_), 0, (n - size_) * sizeof(T));
        }
        size_ = n;
    }
    void push_back(const T& item)
    {
        if (size_ == capacity_) {
            T copy = item; // item may live in this buffer
            makeRoom(1);
            items_[size_++] = copy;
            return;
        }
        items_[size_++] = item;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    // first..last must not point into this vector.
    void insert(T* at, const T* first, const T* last)
    {
        const size_t pos = size_t(at - items_), n = size_t(last - first);
        if (n == 0)
            return;
        makeRoom(n);
        std::memmove(static_cast<void*>(items_ + pos + n), items_ + pos, (size_ - pos) * sizeof(T));
        std::memcpy(static_cast<void*>(items_ + pos), first, n * sizeof(T));
        size_ += n;
    }
    void erase(T* first, T* last)
    {
        if (first == last)
            return;
        std::memmove(static_cast<void*>(first), last, size_t(end() - last) * sizeof(T));
        size_ -= size_t(last - first);
    }
    void erase(T* at) { erase(at, at + 1); }
    void swap(PodVector& other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // Room for `added` more items, growing to max(2 x size, size + added) as std::vector does.
    void makeRoom(size_t added)
    {
        if (size_ + added > capacity_)
            reserve(size_ + std::max(size_, added));
    }
    void append(const T* first, const T* last)
    {
        const size_t n = size_t(last - first);
        reserve(size_ + n);
        if (n)
            std::memcpy(static_cast<void*>(items_ + size_), first, n * sizeof(T));
        size_ += n;
    }

    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace Brivell::sgs
