// A device file system in memory for the conversion tool's tests: paths compared ignoring letter
// case, read-only files that refuse to be deleted or replaced, and copies that can be made to
// fail.
#pragma once

#include "umsd_prep/CopyEngine.h"

#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <vector>

class FakeFiles : public prep::PrepFiles {
public:
    struct Node {
        std::wstring path; // as created, in its letter case
        bool folder = false;
        std::string content;
        bool readOnly = false;
    };

    static std::wstring Key(const std::wstring& path)
    {
        std::wstring key;
        for (wchar_t c : path)
            key.push_back(static_cast<wchar_t>(std::towlower(c)));
        while (!key.empty() && key.back() == L'\\')
            key.pop_back();
        return key;
    }
    static std::wstring Parent(const std::wstring& key)
    {
        const size_t slash = key.rfind(L'\\');
        return slash == std::wstring::npos ? std::wstring() : key.substr(0, slash);
    }

    void AddFolder(const std::wstring& path)
    {
        const std::wstring key = Key(path);
        if (key.empty() || nodes.count(key))
            return;
        AddFolder(path.substr(0, path.rfind(L'\\')));
        nodes[key] = Node{path, true, "", false};
    }
    void AddFile(const std::wstring& path, const std::string& content, bool readOnly = false)
    {
        AddFolder(path.substr(0, path.rfind(L'\\')));
        nodes[Key(path)] = Node{path, false, content, readOnly};
    }
    bool Has(const std::wstring& path) const { return Key(path).empty() || nodes.count(Key(path)); }
    std::string Content(const std::wstring& path) const
    {
        auto it = nodes.find(Key(path));
        return it == nodes.end() || it->second.folder ? "<none>" : it->second.content;
    }
    bool IsFolder(const std::wstring& key) const
    {
        auto it = nodes.find(key);
        return key.empty() || (it != nodes.end() && it->second.folder);
    }

    bool MakeFolder(const std::wstring& path) override
    {
        const std::wstring key = Key(path);
        if (Has(path))
            return true; // the platform reports "already exists" for a file as well
        if (!IsFolder(Parent(key)))
            return false;
        nodes[key] = Node{path, true, "", false};
        return true;
    }

    std::vector<prep::FolderEntry> ListFolder(const std::wstring& folder) override
    {
        std::vector<prep::FolderEntry> entries;
        const std::wstring key = Key(folder);
        if (!IsFolder(key))
            return entries;
        // The platform's directory search lists these two in every folder but the root.
        if (!key.empty())
            entries = {{L".", true}, {L"..", true}};
        for (const auto& [k, node] : nodes)
            if (Parent(k) == key)
                entries.push_back({node.path.substr(node.path.rfind(L'\\') + 1), node.folder});
        return entries;
    }

    bool CopyOneFile(const std::wstring& from, const std::wstring& to) override
    {
        auto source = nodes.find(Key(from));
        if (source == nodes.end() || source->second.folder || failCopies.count(Key(to)) ||
            !IsFolder(Parent(Key(to))))
            return false;
        auto existing = nodes.find(Key(to));
        if (existing != nodes.end() && (existing->second.folder || existing->second.readOnly))
            return false;
        Node copy = source->second;
        copy.path = existing != nodes.end() ? existing->second.path : to;
        nodes[Key(to)] = copy;
        return true;
    }

    void ClearAttributes(const std::wstring& path) override
    {
        auto it = nodes.find(Key(path));
        if (it != nodes.end())
            it->second.readOnly = false;
    }

    bool DeleteOneFile(const std::wstring& path) override
    {
        auto it = nodes.find(Key(path));
        if (it == nodes.end() || it->second.folder || it->second.readOnly)
            return false;
        nodes.erase(it);
        return true;
    }

    bool RemoveFolder(const std::wstring& path) override
    {
        const std::wstring key = Key(path);
        auto it = nodes.find(key);
        if (it == nodes.end() || !it->second.folder)
            return false;
        for (const auto& entry : nodes)
            if (Parent(entry.first) == key)
                return false;
        nodes.erase(it);
        return true;
    }

    std::map<std::wstring, Node> nodes; // by lower-case path
    std::set<std::wstring> failCopies;  // lower-case destinations whose copy fails
};
