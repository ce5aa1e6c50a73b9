// Request waiters keyed by RequestId.
#include "conn/request_item.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "conn/pxtrace.h"

namespace {

// Caller holds list->lock.
bool InListLocked(_REQUEST_ITEM_LIST* list, const _REQUEST_ITEM* item) {
    return std::any_of(list->items.begin(), list->items.end(),
                       [item](const REQUEST_ITEM_PTR& p) { return p.get() == item; });
}

void ReleaseItem(const REQUEST_ITEM_PTR& item) {
    {
        std::lock_guard<std::mutex> guard(item->event.lock);
        item->Released = true;
        item->ResponseBuffer.reset();
        item->ResponseLength = 0;
    }
    ConnSvc_WakeupAllSignal(&item->event);
}

}  // namespace

void ConnRequestItemListInit(_REQUEST_ITEM_LIST* list, int count) {
    if (!list)
        return;
    std::lock_guard<std::mutex> guard(list->lock);
    list->items.reserve(count > 0 ? static_cast<size_t>(count) : 0);
}

REQUEST_ITEM_PTR ConnRequestItemAlloc(_REQUEST_ITEM_LIST* list, uint32_t requestId) {
    if (!list) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "pItemList is NULL");
        return {};
    }
    REQUEST_ITEM_PTR item;
    try {
        item = std::make_shared<_REQUEST_ITEM>();
        item->RequestId = requestId;
        std::lock_guard<std::mutex> guard(list->lock);
        list->items.push_back(item);
    } catch (const std::bad_alloc&) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "Alloc REQUEST_ITEM Failed");
        return {};
    }
    return item;
}

REQUEST_ITEM_PTR ConnRequestItemFind(_REQUEST_ITEM_LIST* list, uint32_t requestId) {
    if (!list)
        return {};
    std::lock_guard<std::mutex> guard(list->lock);
    for (const auto& item : list->items) {
        if (item->RequestId == requestId)
            return item;
    }
    return {};
}

void ConnRequestItemFillBuffer(const REQUEST_ITEM_PTR& item, const void* data, uint32_t size) {
    if (!item)
        return;
    std::lock_guard<std::mutex> guard(item->event.lock);
    if (item->Released)
        return;
    item->ResponseLength = size;
    item->ResponseBuffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!item->ResponseBuffer) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "Alloc ResponseBuffer Failed");
        item->ResponseLength = 0;
        return;
    }
    if (size && data)
        std::memcpy(item->ResponseBuffer.get(), data, size);
}

void ConnRequestItemSetCallback(const REQUEST_ITEM_PTR& item, std::function<long(void*)> callback) {
    if (item)
        item->Callback = std::move(callback);
}

long ConnRequestItemSignal(const REQUEST_ITEM_PTR& item) {
    if (!item)
        return -4;
    ConnSvc_WakeupSignal(&item->event);
    return 0;
}

static long WaitChecked(_REQUEST_ITEM_LIST* list, const REQUEST_ITEM_PTR& item, bool timed,
                        unsigned long milliseconds) {
    if (!list) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "pItemList is NULL");
        return -4;
    }
    if (!item) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "pItem is NULL");
        return -4;
    }
    {
        std::lock_guard<std::mutex> guard(list->lock);
        if (!InListLocked(list, item.get())) {
            CONN_LOG(1, DBG_LEVEL_ERROR, "Find Matching Item Failed");
            return -1;
        }
    }
    return timed ? ConnSvc_TimedWaitSignal(&item->event, milliseconds) : ConnSvc_WaitSignal(&item->event);
}

long ConnRequestItemTimedWait(_REQUEST_ITEM_LIST* list, const REQUEST_ITEM_PTR& item,
                              unsigned long milliseconds) {
    return WaitChecked(list, item, true, milliseconds);
}

long ConnRequestItemWait(_REQUEST_ITEM_LIST* list, const REQUEST_ITEM_PTR& item) {
    return WaitChecked(list, item, false, 0);
}

uint32_t ConnRequestItemCopyResponse(const REQUEST_ITEM_PTR& item, void* dst, uint32_t dstSize) {
    if (!item || !dst)
        return 0;
    std::lock_guard<std::mutex> guard(item->event.lock);
    if (!item->ResponseBuffer || item->ResponseLength == 0)
        return 0;
    uint32_t n = std::min(item->ResponseLength, dstSize);
    std::memcpy(dst, item->ResponseBuffer.get(), n);
    return n;
}

long ConnRequestItemFree(_REQUEST_ITEM_LIST* list, REQUEST_ITEM_PTR& item) {
    if (!list || !item)
        return -4;
    {
        std::lock_guard<std::mutex> guard(list->lock);
        auto it = std::find(list->items.begin(), list->items.end(), item);
        if (it != list->items.end())
            list->items.erase(it);
    }
    ReleaseItem(item);
    item.reset();
    return 0;
}

void ConnRequestItemListCleanup(_REQUEST_ITEM_LIST* list) {
    if (!list)
        return;
    std::vector<REQUEST_ITEM_PTR> taken;
    {
        std::lock_guard<std::mutex> guard(list->lock);
        taken.swap(list->items);
    }
    for (const auto& item : taken) {
        CONN_LOG(1, DBG_LEVEL_NOTICE, "Cleanup item request ID : %u", item->RequestId);
        ReleaseItem(item);
    }
}
