#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace tevra {

// Waits on its own thread until the listening socket or the connection of a host link is
// readable and hands that to the link's read queue, like a level-triggered read source:
// the next wait starts only after the handed-over work has run (or was dropped), so the
// reading itself always happens on the read queue.
class HostLinkPoller {
public:
    // Called on the poller's thread with what is ready and a token to release (destroy)
    // once the work for it has finished; the poller waits for that before polling again.
    using Post = std::function<void(bool listenReady, bool connectionReady, std::shared_ptr<void> done)>;

    explicit HostLinkPoller(Post post);
    // Stops and joins the thread.
    ~HostLinkPoller();

    HostLinkPoller(const HostLinkPoller&) = delete;
    HostLinkPoller& operator=(const HostLinkPoller&) = delete;

    // The descriptors to watch; -1 for none.
    void watch(int listenFD, int connectionFD);

    // Returns once the thread polls no descriptor any more and will never poll again, so
    // the caller may close them. Safe from the read queue while work handed over runs.
    void stop();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state, const Post& post);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace tevra
