// A small first-in first-out queue of objects for pending input and event
// messages. Not thread-safe: each user keeps its queue on one thread.
#pragma once

#include <cstdint>
#include <memory>

// One element of the chain. A node owns the next node and its object; the
// link back is not owning, so a long chain is released without recursion by
// the queue.
template <class T>
struct MTFifoQueueNode {
    MTFifoQueueNode* previousNode = nullptr;
    std::unique_ptr<MTFifoQueueNode> nextNode;
    std::shared_ptr<T> object;
};

template <class T>
class MTFifoQueue {
public:
    MTFifoQueue() : headNode_(std::make_unique<Node>()) {
        headNode_->nextNode = std::make_unique<Node>();
        tailNode_ = headNode_->nextNode.get();
        tailNode_->previousNode = headNode_.get();
    }
    ~MTFifoQueue() {
        while (count_ > 0) {
            dequeue();
        }
    }
    MTFifoQueue(const MTFifoQueue&) = delete;
    MTFifoQueue& operator=(const MTFifoQueue&) = delete;

    // Appends `object` before the tail. A null object is refused: the queue
    // never holds one, so draining never stops early.
    void enqueue(std::shared_ptr<T> object) {
        if (!object) {
            return;
        }
        Node* last = tailNode_->previousNode;
        auto node = std::make_unique<Node>();
        node->object = std::move(object);
        node->previousNode = last;
        node->nextNode = std::move(last->nextNode);  // the tail
        tailNode_->previousNode = node.get();
        last->nextNode = std::move(node);
        ++count_;
    }

    // The first object, removed; null when empty.
    std::shared_ptr<T> dequeue() {
        if (count_ == 0) {
            return nullptr;
        }
        std::unique_ptr<Node> first = std::move(headNode_->nextNode);
        headNode_->nextNode = std::move(first->nextNode);
        headNode_->nextNode->previousNode = headNode_.get();
        --count_;
        return std::move(first->object);
    }

    // Removes the last element without returning it; nothing when empty.
    void removeLastObject() {
        if (count_ == 0) {
            return;
        }
        Node* last = tailNode_->previousNode;
        Node* before = last->previousNode;
        std::unique_ptr<Node> removed = std::move(before->nextNode);
        before->nextNode = std::move(removed->nextNode);
        tailNode_->previousNode = before;
        --count_;
    }

    std::shared_ptr<T> firstObject() const { return count_ == 0 ? nullptr : headNode_->nextNode->object; }
    std::shared_ptr<T> lastObject() const { return count_ == 0 ? nullptr : tailNode_->previousNode->object; }
    std::uint64_t count() const { return count_; }

private:
    using Node = MTFifoQueueNode<T>;
    std::unique_ptr<Node> headNode_;
    Node* tailNode_ = nullptr;
    std::uint64_t count_ = 0;
};
