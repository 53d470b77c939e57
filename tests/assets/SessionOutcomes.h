#pragma once
// Test support for a load's package session and its package directories: what a request through
// them gives, as text that compares with what the same request alone gives.
#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/PackageSession.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/PackageDirectory.h"

#include <cstdint>
#include <exception>
#include <string>

namespace ArborTest {

// All the bytes of a File, or of a Source read the same way.
template <typename Readable>
std::string Bytes(const Readable& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    return bytes;
}

// What loading a name through the session gives: its bytes, or "error: " and the exception's text.
inline std::string SessionOutcome(Orvelin::API::Assets::PackageSession& session,
                                  const Orvelin::API::Assets::Loader& loader, const std::string& name)
{
    try {
        return Bytes(*session.Load(loader, name, nullptr));
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// A head's outcome: "whole " or "head " and its bytes, or "error: " and the exception's text.
inline std::string HeadOutcome(Orvelin::API::Assets::PackageSession& session, const std::string& path,
                               std::uint64_t length)
{
    try {
        const Orvelin::API::Assets::PackageSession::Opened opened = session.Open(path, length);
        return (opened.whole ? "whole " : "head ") + Bytes(*opened.file);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// What reading an entry, or its first `limit` bytes, through a directory gives: "whole " or "head "
// and its bytes, or "error: " and the exception's text.
inline std::string ExtractOutcome(Orvelin::API::Assets::Sources::PackageDirectory& directory, const std::string& name,
                                  std::uint64_t limit)
{
    try {
        const Orvelin::API::Assets::Sources::Archive entry(directory, name, limit);
        return (entry.Whole() ? "whole " : "head ") + Bytes(entry);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// What checking an entry through a directory gives, as a load's Check asks (or its Exists, which
// holds the entry in the load's hand): "opens", or "error: " and the exception's text.
inline std::string CheckOutcome(Orvelin::API::Assets::Sources::PackageDirectory& directory, const std::string& name,
                                bool hold = false)
{
    try {
        directory.Extract(name, false, Orvelin::API::Assets::Sources::kWholeEntry, hold);
        return "opens";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// What reading an entry through a directory gives: "read" where its bytes are `content`, else the
// exception's text.
inline std::string DirectoryOutcome(Orvelin::API::Assets::Sources::PackageDirectory& directory, const std::string& name,
                                    const std::string& content)
{
    const std::string outcome = ExtractOutcome(directory, name, Orvelin::API::Assets::Sources::kWholeEntry);
    if (outcome.rfind("error: ", 0) == 0)
        return outcome.substr(7);
    return outcome == "whole " + content ? "read" : "wrong bytes";
}

// A budget that holds `bytes` of entries.
inline Orvelin::API::Assets::Sources::KeepBudget BudgetOf(std::uint64_t bytes)
{
    Orvelin::API::Assets::Sources::KeepBudget budget;
    budget.limit = bytes;
    return budget;
}

} // namespace ArborTest
