#pragma once

#include "Accessibility.h"
#include "AtspiElement.h"
#include "AtspiReplies.h"

#include <unordered_map>

typedef struct DBusConnection DBusConnection;

namespace tevra {

class DBusBatch;

// The bulk reads of one walk over AT-SPI. An application's cache ("GetItems", one call for
// all its objects with their roles, names, states and children) gives the tree where the
// application fills it; the rest is asked with calls sent together and answered in any
// order: a few per object (role, name, child count), more only for what the walk goes on to
// need (the children of containers, states, frames, texts, values). Objects of another
// application are read one at a time through `perElement`.
class AtspiBulkRead : public AxBulkRead {
public:
    using PerElement = std::function<std::optional<std::vector<AxValue>>(const AxRef&, const QStringList&)>;

    // None when root is no object the bus can be asked about.
    static std::unique_ptr<AtspiBulkRead> start(const AxRef& root, int timeoutMs,
                                                const std::function<double()>& remainingMs,
                                                PerElement perElement);
    ~AtspiBulkRead() override;

    std::vector<std::optional<std::vector<AxValue>>>
    copyEach(const std::vector<AxRef>& elements, const QStringList& names,
             const std::function<double()>& remainingMs) override;

    // Children beyond what one walk can ever visit are not fetched.
    static constexpr int kMaxChildren = 4000;
    // A child list longer than this is asked for child by child, in the walk's own slices:
    // some toolkits take time in the square of the count to give a whole list at once.
    static constexpr int kWholeListLimit = 256;
    // Objects taken from one application's cache at most.
    static constexpr int kMaxCacheItems = 200000;

    // Breadth first through the objects on screen below root, a level read at a time, for
    // the first one (root aside) that passes `test` on its AT-SPI role and states; none when
    // there is none within the depth, the node limit or the time left.
    using Test = std::function<bool(int role, AtspiRules::States states)>;
    AxRef search(int maxDepth, int maxNodes, const Test& test, const std::function<double()>& remainingMs);

    // What the application's cache gave; for tests of the tree it builds.
    std::size_t cachedObjects() const { return m_cache.size(); }

private:
    struct Wants;
    struct Node;
    AtspiBulkRead(std::shared_ptr<const AtspiElement> root, DBusConnection* connection, int timeoutMs,
                  PerElement perElement);
    void readCache(const std::function<double()>& remainingMs);
    Node& nodeOf(const std::shared_ptr<const AtspiElement>& element);
    void fromCache(Node& node);
    // Reads what `wants` asks of the elements; false when the time ran out first.
    bool readAll(const std::vector<AxRef>& elements, const Wants& wants,
                 const std::function<double()>& remainingMs);
    void step(Node& node, const Wants& wants, DBusBatch& batch);
    void call(Node& owner, DBusBatch& batch, DBusMessage* message, std::function<void(DBusMessage*)> take,
              const Wants& wants);
    std::vector<AxRef> childElements(const Node& node, const std::vector<AtspiAddress>& addresses);
    std::vector<AxRef> lazyChildren(const Node& node, int count);
    bool readParentRole(Node& node, DBusBatch& batch, const Wants& wants);
    bool probeEditableChild(Node& node, DBusBatch& batch, const Wants& wants);
    AxValue value(const Node& node, const QString& name) const;

    std::shared_ptr<const AtspiElement> m_root;
    AtspiAddress m_rootAddress;
    DBusConnection* m_connection;
    int m_timeoutMs;
    PerElement m_perElement;
    std::unordered_map<const AtspiElement*, std::unique_ptr<Node>> m_nodes;
    std::unordered_map<std::string, AtspiReplies::CacheItem> m_cache;
    std::unordered_map<std::string, std::vector<const AtspiReplies::CacheItem*>> m_cachedChildren;
};

} // namespace tevra
