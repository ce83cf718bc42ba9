// The line store of a loaded subtitle file: a growing array of pointers
// into large text blocks, so that a file of many short lines costs little
// more than its own size.
#include "korvel/external_subtitle.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const int32_t kFirstRoom = 100;
const size_t kBlockSize = 256 * 1024;

} // namespace

struct SubtitleLines::Block {
    Block* next;
    size_t used;
    size_t size;
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

SubtitleLines::SubtitleLines() : count(0), cursor(0), items(nullptr), room(0), blocks(nullptr)
{
    items = static_cast<char**>(std::calloc(kFirstRoom, sizeof(char*)));
    if (items)
        room = kFirstRoom;
}

SubtitleLines::SubtitleLines(const SubtitleLines& other) : SubtitleLines()
{
    for (int32_t i = 0; i < other.count; ++i) {
        if (!append(other.items[i], std::strlen(other.items[i]))) {
            clear(); // out of memory: valid() tells
            return;
        }
    }
    cursor = other.cursor;
}

SubtitleLines::~SubtitleLines()
{
    clear();
}

void SubtitleLines::clear()
{
    while (blocks) {
        Block* next = blocks->next;
        std::free(blocks);
        blocks = next;
    }
    std::free(items);
    items = nullptr;
    count = 0;
    cursor = 0;
    room = 0;
}

char* SubtitleLines::store(const char* text, size_t size)
{
    const size_t need = size + 1;
    if (!blocks || blocks->size - blocks->used < need) {
        const size_t dataSize = need > kBlockSize / 4 ? need : kBlockSize;
        if (dataSize > SIZE_MAX - sizeof(Block))
            return nullptr;
        Block* block = static_cast<Block*>(std::malloc(sizeof(Block) + dataSize));
        if (!block)
            return nullptr;
        block->used = 0;
        block->size = dataSize;
        if (blocks && dataSize != kBlockSize) {
            // A long line gets a block of its own behind the current one, so
            // the space left in the current block is still used.
            block->next = blocks->next;
            blocks->next = block;
        } else {
            block->next = blocks;
            blocks = block;
        }
        char* at = block->data();
        block->used = need;
        std::memcpy(at, text, size);
        at[size] = 0;
        return at;
    }
    char* at = blocks->data() + blocks->used;
    blocks->used += need;
    std::memcpy(at, text, size);
    at[size] = 0;
    return at;
}

bool SubtitleLines::append(const char* text, size_t size)
{
    if (!items || count == INT32_MAX)
        return false;
    if (count == room) {
        // Grow by half again: a file of a million lines is read without
        // copying the array a thousand times.
        const int64_t wanted = static_cast<int64_t>(room) + room / 2 + kFirstRoom;
        const int32_t newRoom = wanted > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted);
        char** grown = static_cast<char**>(std::realloc(items, sizeof(char*) * static_cast<size_t>(newRoom)));
        if (!grown)
            return false;
        std::memset(grown + room, 0, sizeof(char*) * static_cast<size_t>(newRoom - room));
        items = grown;
        room = newRoom;
    }
    char* copy = store(text, size);
    if (!copy)
        return false;
    items[count++] = copy;
    return true;
}

const char* SubtitleLines::next()
{
    if (cursor < 0 || cursor >= count)
        return nullptr;
    return items[cursor++];
}
