// Threads that read one tree at once: showing its keys or writing it in each
// value format. An integer key makes its digits on first use; whichever
// thread asks first makes them, and every thread gets that one text. The
// thread sanitizer build (scripts/tsan.sh) reports an unordered first use as
// a race; a text made twice and lost shows in the leak check.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2core/Value/Values.h"

using namespace TELV;

namespace {

constexpr int kThreads = 6;
constexpr int kOuter = 40;
constexpr int kInner = 50;

// Integer keys only, none of which has been shown yet: the outer keys count
// in sevens from near the top of 31 bits (their digits pass it), the inner
// ones from zero.
std::unique_ptr<CValueMap> FreshTree() {
    auto root = std::make_unique<CValueMap>();
    for (int i = 0; i < kOuter; ++i) {
        auto* inner = new CValueMap();
        for (int j = 0; j < kInner; ++j) inner->SetEntry(CValue_Key(j), new CValueLong(i * kInner + j));
        root->SetEntry(CValue_Key(0x7FFFFF00u + 7u * static_cast<unsigned>(i)), inner);
    }
    return root;
}

// Every key of the tree, outer ones each before its inner ones.
std::vector<const CValue_Key*> KeysOf(const CValueMap& root) {
    std::vector<const CValue_Key*> keys;
    for (auto it = root.begin(); it != root.end(); ++it) {
        keys.push_back(&it->first);
        const CValueMap* inner = it->second->Map();
        for (auto in = inner->begin(); in != inner->end(); ++in) keys.push_back(&in->first);
    }
    return keys;
}

// A reader of the tree: what it made of it, and the key texts it was given.
using Reader = std::function<std::string(const CValueMap&, std::vector<const char*>&)>;

struct StCase {
    const char* name;
    Reader read;
};

const StCase kCases[] = {
    {"keys shown",
     [](const CValueMap& root, std::vector<const char*>& seen) {
         std::string all;
         for (const CValue_Key* key : KeysOf(root)) {
             const char* text = key->ToString();
             seen.push_back(text);
             all.append(text, key->Length()).push_back(' ');
         }
         return all;
     }},
    {"key lengths",
     [](const CValueMap& root, std::vector<const char*>&) {
         std::string all;
         for (const CValue_Key* key : KeysOf(root)) all += std::to_string(key->Length()) + ' ';
         return all;
     }},
    {"binary format",
     [](const CValueMap& root, std::vector<const char*>&) {
         CBinarySerializer serializer;
         CBuffer buffer;
         serializer.Serialize(&root, buffer);
         return std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size());
     }},
    {"XML format",
     [](const CValueMap& root, std::vector<const char*>&) {
         CXmlSerializer2 serializer;
         std::ostringstream out;
         serializer.Serialize(&root, out);
         return out.str();
     }},
    {"text format",
     [](const CValueMap& root, std::vector<const char*>&) {
         CTextSerializer serializer;
         std::ostringstream out;
         serializer.Serialize(&root, out);
         return out.str();
     }},
};

}  // namespace

TEST(KeyThreads, ThreadsReadingOneTreeGetOneTextForEachKey) {
    for (const StCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // What one thread alone makes of a tree of its own.
        std::vector<const char*> unused;
        const std::string expected = c.read(*FreshTree(), unused);
        ASSERT_FALSE(expected.empty());

        const std::unique_ptr<CValueMap> shared = FreshTree();
        std::vector<std::string> results(kThreads);
        std::vector<std::vector<const char*>> seen(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                results[t] = c.read(*shared, seen[t]);
            });
        for (std::thread& thread : threads) thread.join();

        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
        // The texts the threads were given are the ones the keys kept.
        const std::vector<const CValue_Key*> keys = KeysOf(*shared);
        for (int t = 0; t < kThreads; ++t) {
            if (seen[t].empty()) continue;
            ASSERT_EQ(seen[t].size(), keys.size());
            for (std::size_t k = 0; k < keys.size(); ++k)
                ASSERT_EQ(seen[t][k], keys[k]->ToString()) << "thread " << t << ", key " << k;
        }
    }
}
