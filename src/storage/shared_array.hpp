// SharedArray: an immutable array whose memory either the array owns (a
// vector it was built from) or belongs to something it keeps alive, such as
// a read-only mapping of an index file.
//
// The large arrays of an index (bit-vector blocks, packed integers, document
// starts) are SharedArrays, so that an index loaded from a mapped file reads
// them in place, without a copy, and every process mapping the same file
// shares their pages. Copies of a SharedArray share the memory.
//
// Space: the elements, plus a pointer, a length and a shared owner. Time: an
// element read is one load through the data pointer, as for a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace textrove {

template <class T>
class SharedArray {
public:
    SharedArray() = default;

    // Takes over `values`.
    template <class Allocator>
    explicit SharedArray(std::vector<T, Allocator>&& values) {
        auto owned = std::make_shared<const std::vector<T, Allocator>>(std::move(values));
        data_ = owned->data();
        size_ = owned->size();
        owner_ = std::move(owned);
    }

    // Views `size` elements at `data`, which `owner` keeps alive.
    SharedArray(std::shared_ptr<const void> owner, const T* data, std::uint64_t size)
        : owner_(std::move(owner)), data_(data), size_(size) {}

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_; }
    const T& operator[](std::uint64_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T& back() const { return data_[size_ - 1]; }
    std::span<const T> span() const { return {data_, static_cast<std::size_t>(size_)}; }
    // What keeps the memory alive, for views into the same memory.
    const std::shared_ptr<const void>& owner() const { return owner_; }

private:
    std::shared_ptr<const void> owner_;
    const T* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace textrove
