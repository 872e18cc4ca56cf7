// The queues between threads of one process: a send that times out takes
// its message back only while the owner has not taken it; once taken, the
// sender must wait, since the owner runs the window procedure with the
// sender's pointers.

#include "platform/ThreadQueues.h"

#include <gtest/gtest.h>
#include <thread>

using namespace platform::detail;

namespace {

QueuedMessage sendBetweenThreads(const std::shared_ptr<LocalReply>& reply)
{
    QueuedMessage message;
    message.kind = RequestKind::Send;
    message.localReply = reply;
    return message;
}

} // namespace

TEST(ThreadQueuesTest, ASendCanBeWithdrawnOnlyUntilItsOwnerTakesIt)
{
    ThreadQueues queues([] {});
    queues.ensureForCurrentThread();
    const auto queue = queues.of(std::this_thread::get_id());
    ASSERT_TRUE(queue);

    auto waiting = std::make_shared<LocalReply>();
    queue->push(sendBetweenThreads(waiting));
    EXPECT_TRUE(queue->withdraw(waiting));
    EXPECT_FALSE(queue->takeNext(false)) << "a withdrawn send is not handled";

    auto taken = std::make_shared<LocalReply>();
    queue->push(sendBetweenThreads(taken));
    const auto message = queue->takeNext(false);
    ASSERT_TRUE(message);
    EXPECT_EQ(LocalReply::Running, taken->phase) << "taken and marked in one step";
    EXPECT_FALSE(queue->withdraw(taken)) << "the sender must wait for the answer";
}
