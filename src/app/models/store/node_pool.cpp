#include "node_pool.h"

#include <cstdlib>
#include <mutex>
#include <span>
#include <sys/mman.h>
#include <vector>

namespace {

struct FreeNode
{
    FreeNode *next;
};

constexpr std::size_t firstBlock = 16 * 1024;
constexpr std::size_t largePage = 2 * 1024 * 1024;

std::size_t roundUp(std::size_t size)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    size = size < sizeof(FreeNode) ? sizeof(FreeNode) : size;
    return (size + align - 1) / align * align;
}

// The nodes of one size.
struct Pool
{
    std::size_t size = 0;
    FreeNode *free = nullptr;
    char *next = nullptr;
    std::size_t left = 0;
    std::size_t live = 0;
    std::vector<void *> blocks;

    void *take()
    {
        if (free) {
            FreeNode *node = free;
            free = node->next;
            ++live;
            return node;
        }
        if (left < size)
            addBlock();
        void *node = next;
        next += size;
        left -= size;
        ++live;
        return node;
    }

    void give(void *node)
    {
        auto *freed = static_cast<FreeNode *>(node);
        freed->next = free;
        free = freed;
        if (--live == 0)
            releaseBlocks();
    }

    void addBlock()
    {
        std::size_t bytes = blocks.size() >= 7 ? largePage : firstBlock << blocks.size();
        while (bytes < size)
            bytes *= 2;
        void *block = bytes == largePage ? std::aligned_alloc(largePage, bytes) : std::malloc(bytes);
        if (!block)
            throw std::bad_alloc();
        if (bytes == largePage)
            (void)::madvise(block, bytes, MADV_HUGEPAGE);
        blocks.push_back(block);
        next = static_cast<char *>(block);
        left = bytes;
    }

    void releaseBlocks()
    {
        for (void *block : blocks)
            std::free(block);
        blocks.clear();
        free = nullptr;
        next = nullptr;
        left = 0;
    }
};

// A few node sizes get a pool, the first ones asked for; others go to the
// heap. Whether a size has a pool never changes once asked, so a node goes
// back where it came from.
constexpr int poolCount = 4;

// Neither is ever destroyed: boxes still open at exit give their nodes back
// after every static of this file would be gone.
std::mutex &poolMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

Pool *poolFor(std::size_t size)
{
    static auto *const pools = new Pool[poolCount];
    for (Pool &pool : std::span(pools, poolCount)) {
        if (pool.size == size)
            return &pool;
        if (pool.size == 0) {
            pool.size = size;
            return &pool;
        }
    }
    return nullptr;
}

} // namespace

namespace NodePool {

void *take(std::size_t size)
{
    const std::size_t rounded = roundUp(size);
    {
        const std::lock_guard<std::mutex> lock(poolMutex());
        if (Pool *pool = poolFor(rounded))
            return pool->take();
    }
    return ::operator new(size);
}

void give(void *node, std::size_t size) noexcept
{
    const std::size_t rounded = roundUp(size);
    {
        const std::lock_guard<std::mutex> lock(poolMutex());
        if (Pool *pool = poolFor(rounded)) {
            pool->give(node);
            return;
        }
    }
    ::operator delete(node);
}

} // namespace NodePool
