// An image of changes visits only the items a list's record of changed children names: on random
// trees and random changes (values, new nodes, moves, deletions, many changes in one list, an item
// held by a list that does not own it) it holds the same bytes as the image that looks at every
// item.
#include "JournalModel.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace foundation;
using namespace journalmodel;

void ForEachNode(TJNode* node, const std::function<void(TJNode*)>& visit) {
    visit(node);
    for (int i = 0; i < node->Children->Count; ++i)
        ForEachNode(static_cast<TJNode*>(node->Children->Items[i]), visit);
}

// The image of changes of an object as a child group, as the journal's after-image writes it (the
// write clears the flags of the step).
std::vector<std::uint8_t> ImageOf(TObject* obj) {
    TMemoryStream stream;
    {
        TClusterWriter writer(stream);
        TClusterWriteContext context;
        context.Writer = &writer;
        writer.WriteObject(context, obj, roleChildren);
        writer.Flush();
    }
    return stream.Bytes();
}

// The image of obj again with the records set aside, the flags below root as they were before.
std::vector<std::uint8_t> ImageLookingAtEveryItem(TObject* obj, TJNode* root,
                                                  const std::vector<std::uint32_t>& flags) {
    std::size_t at = 0;
    ForEachNode(root, [&](TJNode* n) {
        n->Flags = flags[at++];
        n->Children->Flags = flags[at++];
        n->Children->ChangedItemsUnknown = true;
    });
    return ImageOf(obj);
}

std::vector<std::uint32_t> FlagsOf(TJNode* root) {
    std::vector<std::uint32_t> flags;
    ForEachNode(root, [&](TJNode* n) {
        flags.push_back(n->Flags);
        flags.push_back(n->Children->Flags);
    });
    return flags;
}

TEST(ChangedItemsTest, AnImageOfChangesHoldsTheBytesOfTheWholeScan) {
    int recordsUsed = 0, imagesWritten = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TOwned<TJProject> project(MakeProject());
        TOwned<TChangeMonitor> journal(TBaseObject::New<TChangeMonitor>(nullptr));
        journal->Root = project.get();
        ScopedJournal current(journal.get());
        std::mt19937 random(seed);
        auto below = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        // A list that holds nodes it does not own (its record is never used).
        TOwned<TJList> references(TBaseObject::New<TJList>(nullptr));
        references->OwnsItems = false;
        std::vector<TJNode*> nodes{project.get()};
        for (int i = 0; i < 60; ++i)
            nodes.push_back(nodes[below(nodes.size())]->AddChild("n" + std::to_string(i), i));
        journal->CommitStep(1);
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (int op = 0, n = 1 + static_cast<int>(below(round == 3 ? 40 : 6)); op < n; ++op) {
                TJNode* node = nodes[below(nodes.size())];
                switch (below(5)) {
                case 0: node->SetValue(static_cast<int>(below(1000))); break;
                case 1: nodes.push_back(node->AddChild("m", 1)); break;
                case 2:
                    if (references->Count == 0 && node != project.get()) references->Add(node);
                    break;
                case 3: {
                    TJNode* target = nodes[below(nodes.size())];
                    bool cycle = false;
                    for (TJNode* t = target; t; t = t->ParentNode())
                        cycle = cycle || t == node;
                    if (!cycle && node != project.get() && target != node->ParentNode()) node->MoveTo(target);
                    break;
                }
                case 4:
                    // Many changes in one list: its record gives up.
                    for (int i = 0; i < node->Children->Count; ++i)
                        static_cast<TJNode*>(node->Children->Items[i])->SetText("t" + std::to_string(round));
                    break;
                }
            }
            std::vector<std::uint32_t> flags = FlagsOf(project.get());
            ForEachNode(project.get(), [&](TJNode* n) {
                if (n->Children->KnowsChangedItems() && (n->Children->Flags & cfChildChanged)) ++recordsUsed;
            });
            std::vector<std::uint8_t> filtered = ImageOf(project.get());
            imagesWritten += filtered.empty() ? 0 : 1;
            ASSERT_EQ(filtered, ImageLookingAtEveryItem(project.get(), project.get(), flags));
            // The referencing list: a held node that changed is written, whoever owns it.
            if (references->Count == 0) continue;
            static_cast<TJNode*>(references->Items[0])->SetValue(round);
            references->Change(cfChildChanged);
            auto* first = static_cast<TJNode*>(references->Items[0]);
            const std::vector<std::uint32_t> heldFlags = FlagsOf(first);
            const std::uint32_t listFlags = references->Flags;
            std::vector<std::uint8_t> held = ImageOf(references.get());
            ASSERT_FALSE(held.empty());
            references->Flags = listFlags;
            references->ChangedItemsUnknown = true;
            ASSERT_EQ(held, ImageLookingAtEveryItem(references.get(), first, heldFlags));
            journal->ResetChangeFlags(cfMarks);
            journal->ClearSteps();
        }
    }
    EXPECT_GT(recordsUsed, 100);
    EXPECT_GT(imagesWritten, 300);
}

} // namespace
