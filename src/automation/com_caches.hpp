// What the COM client keeps on the side while it works with one server, to
// save round trips: the member ids of each object type, and the collection
// elements it has met, known by their identity. Windows only.
//
// Across processes every GetIDsOfNames is a round trip, and a case hands out
// a new object for every stream and property. An object that reports its type
// information (ITypeInfo) has the member ids of that type, so a name is
// resolved once per type rather than once per object. The type is known by
// the identity of its ITypeInfo, which COM keeps for one server object within
// an apartment; the cache holds a reference, so an identity is never reused
// for another type. An element handed out again (the same stream looked up
// for every component) is known by its own identity, and its type is not
// asked again; it is held for that, so its identity cannot pass to another
// object either. Only objects, names and ids are kept, never a value.
//
// Those references live in the server's process, and belong to one case: a
// session begins with the object that create_object or com_wrap gives, is
// shared by every object reached from it, and lets go of every reference it
// took when it is released (the importer's close) or when the last of its
// objects goes, whichever comes first.
#pragma once

#include "base/win32.hpp"

#include <oaidl.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"

namespace caselift::automation {

// The member ids of one type (or of one object that reports none). Every
// member used is looked up here on every call: one hash of the name, letter
// case ignored as COM ignores it, with no text made per call.
class TypeIds {
public:
    std::optional<DISPID> find(std::string_view name) const {
        const auto it = ids_.find(name);
        return it == ids_.end() ? std::nullopt : std::optional<DISPID>(it->second);
    }
    void add(std::string_view name, DISPID id) {
        if (ids_.size() < kMaxNames) ids_.emplace(std::string(name), id);
    }

private:
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            std::uint64_t h = 14695981039346656037ull;  // FNV-1a
            for (const char c : name) {
                h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                h *= 1099511628211ull;
            }
            return static_cast<std::size_t>(h);
        }
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return iequals_ascii(a, b); }
    };
    static constexpr std::size_t kMaxNames = 256;
    std::unordered_map<std::string, DISPID, FoldedHash, FoldedEqual> ids_;
};

class Session {
public:
    Session() noexcept;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The member ids of the type `object` reports, or nullptr when it reports
    // none. An `element` of a collection (handed out by a lookup such as
    // Item, or listed) is looked up again, and so is remembered by its
    // identity; other objects (a property's object, read once) are not kept.
    // Interface pointers belong to their apartment: on any thread but the
    // session's, and once the session is released, nothing is kept or found.
    std::shared_ptr<TypeIds> ids_of(IDispatch& object, bool element);

    // Lets go of every reference the session holds; it keeps nothing more.
    // On another thread than its own it only stops keeping: what it holds
    // goes with the session.
    void release() noexcept;

private:
    std::shared_ptr<TypeIds> ids_of_type(IDispatch& object);

    struct Held {
        Microsoft::WRL::ComPtr<IUnknown> identity;
        std::shared_ptr<TypeIds> ids;
    };
    // A server that makes a new type object for every call gains nothing
    // from the cache; bounds keep it from growing.
    static constexpr std::size_t kMaxTypes = 64;
    // Collection elements: every stream of the larger cases.
    static constexpr std::size_t kMaxObjects = 16384;

    DWORD thread_;
    bool released_ = false;
    std::vector<Held> types_;                      // by the identity of their ITypeInfo
    std::unordered_map<IUnknown*, Held> objects_;  // by their own identity
};

}  // namespace caselift::automation
