#pragma once

#include "AxValue.h"

#include <memory>
#include <string>

typedef struct _AtspiAccessible AtspiAccessible;

namespace tevra {

// Where an object lives on the bus.
struct AtspiAddress {
    std::string busName;
    std::string path;
    bool operator==(const AtspiAddress&) const = default;
};

// An AT-SPI object in the tool's tree. Three kinds: one libatspi gave us; a child that
// libatspi is asked for when it is first used, so a walk pays only for the children it
// reaches; and one met in a bulk read, known by its bus name and path (the path may still be
// unknown: it is then its parent's child at its index), for which libatspi is asked only
// when something reads it one attribute at a time or acts on it.
class AtspiElement : public AxElement {
public:
    // Takes over one reference.
    AtspiElement(AtspiAccessible* acc, bool systemWide);
    AtspiElement(AtspiAccessible* parent, int index);
    AtspiElement(std::shared_ptr<const AtspiElement> parent, int index, AtspiAddress address);
    ~AtspiElement() override;
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    // The libatspi object; null when it cannot be had (gone, or no longer where it was).
    AtspiAccessible* acc() const;
    bool systemWide() const { return m_systemWide; }
    // Reached as somebody's child rather than asked for by name.
    bool isChild() const { return m_index >= 0; }
    int index() const { return m_index; }

    // Bulk-read objects: their parent, and their address once known.
    bool isBulk() const { return m_bulk; }
    const std::shared_ptr<const AtspiElement>& bulkParent() const { return m_bulkParent; }
    const AtspiAddress& bulkAddress() const { return m_address; }
    void setBulkAddress(AtspiAddress address) const { m_address = std::move(address); }
    // The address of any kind of element; an empty path when it cannot be had.
    AtspiAddress address() const;

private:
    mutable AtspiAccessible* m_acc = nullptr;
    mutable AtspiAccessible* m_parent = nullptr;
    int m_index = -1;
    bool m_systemWide = false;
    bool m_bulk = false;
    std::shared_ptr<const AtspiElement> m_bulkParent;
    mutable AtspiAddress m_address;
    mutable bool m_resolved = false;
};

AxRef adoptAtspi(AtspiAccessible* acc);
AtspiAccessible* atspiHandleOf(const AxRef& ref);

} // namespace tevra
