// Request waiters shared by the daemon and the library: the sender of a
// request allocates an item keyed by RequestId and waits on it; the receiving
// side finds the item, copies the response into it and signals it.
//
// Items are held by shared pointers: the list holds one, the sender one while
// it waits, the receiver one while it fills the buffer. The list's lock guards
// the array only; each item's lock guards its buffer and its wait. No function
// holds the list lock while it waits on an item.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "conn/event_object.h"

struct _REQUEST_ITEM {
    uint32_t RequestId = 0;
    // Guarded by event.lock: the copy of the response, absent until it arrives.
    std::unique_ptr<uint8_t[]> ResponseBuffer;
    uint32_t ResponseLength = 0;
    // Set once the item left its list: a late response is not stored any more.
    bool Released = false;
    std::function<long(void*)> Callback;
    _EVENT_ITEM event;
};

using REQUEST_ITEM_PTR = std::shared_ptr<_REQUEST_ITEM>;

struct _REQUEST_ITEM_LIST {
    std::mutex lock;
    std::vector<REQUEST_ITEM_PTR> items;
};

void ConnRequestItemListInit(_REQUEST_ITEM_LIST* list, int count);
REQUEST_ITEM_PTR ConnRequestItemAlloc(_REQUEST_ITEM_LIST* list, uint32_t requestId);
REQUEST_ITEM_PTR ConnRequestItemFind(_REQUEST_ITEM_LIST* list, uint32_t requestId);
// Stores a copy of the response; a response for an item already freed is dropped.
void ConnRequestItemFillBuffer(const REQUEST_ITEM_PTR& item, const void* data, uint32_t size);
void ConnRequestItemSetCallback(const REQUEST_ITEM_PTR& item, std::function<long(void*)> callback);
long ConnRequestItemSignal(const REQUEST_ITEM_PTR& item);
// -4 on a missing argument, -1 when the item is no longer in the list,
// otherwise 0 when signalled (or freed) and -7 when the time ran out.
long ConnRequestItemTimedWait(_REQUEST_ITEM_LIST* list, const REQUEST_ITEM_PTR& item,
                              unsigned long milliseconds);
long ConnRequestItemWait(_REQUEST_ITEM_LIST* list, const REQUEST_ITEM_PTR& item);
// Copies the stored response into `dst` (at most dstSize bytes) under the
// item's lock; returns the bytes copied, 0 when there is no response.
uint32_t ConnRequestItemCopyResponse(const REQUEST_ITEM_PTR& item, void* dst, uint32_t dstSize);
// Wakes every waiter, takes the item out of the list, frees its response and
// empties the caller's pointer. -4 on a missing argument, else 0.
long ConnRequestItemFree(_REQUEST_ITEM_LIST* list, REQUEST_ITEM_PTR& item);
void ConnRequestItemListCleanup(_REQUEST_ITEM_LIST* list);
