#pragma once

#include <cstddef>
#include <new>

// Memory for the nodes of the open boxes' contents, taken in blocks rather
// than one allocation per node: opening a box of 100,000 entries then costs
// a few dozen allocations instead of 100,000, and the nodes lie side by
// side. Blocks grow from 16 KiB to 2 MiB; those of 2 MiB are aligned and
// advised as large pages, which take far fewer faults to fill. A node given
// back is kept for the next one, and the blocks go back to the heap once no
// node is in use (every box closed). Safe to use from any thread.
//
// One pool per node size; the allocator below serves single nodes from it
// and anything else from the heap.
namespace NodePool {

void *take(std::size_t size);
void give(void *node, std::size_t size) noexcept;

} // namespace NodePool

template <class T>
class NodePoolAllocator
{
public:
    using value_type = T;

    NodePoolAllocator() noexcept = default;
    template <class U>
    NodePoolAllocator(const NodePoolAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n != 1)
            return static_cast<T *>(::operator new(n * sizeof(T)));
        return static_cast<T *>(NodePool::take(sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n != 1)
            ::operator delete(p);
        else
            NodePool::give(p, sizeof(T));
    }

    template <class U>
    friend bool operator==(const NodePoolAllocator &, const NodePoolAllocator<U> &) noexcept
    {
        return true;
    }
};
