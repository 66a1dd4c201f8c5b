// Loading of list records from damaged files: whatever the count, item size and item records say,
// a list never reads or writes past its storage and never allocates more than the data holds.
//
// Input: a sequence of records, each a tag selector byte, a 2-byte little-endian length and that
// many data bytes; the selector picks one of the list tags (or another tag). The records are
// written as one part and loaded into every list class.
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/VectorLists.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace foundation;

namespace {

class TRecordWriter : public TBaseObject, public IClusteredIO {
public:
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    void Write(TClusterWriteContext& c) override {
        static constexpr std::uint32_t tags[] = {0x101201,         tagListCount, tagListItemSize,
                                                 tagListClassName, tagListItems, 0x4005};
        std::size_t at = 0;
        while (at + 3 <= size) {
            const std::uint32_t tag = tags[data[at] % 6];
            std::size_t length = data[at + 1] | (data[at + 2] << 8);
            at += 3;
            if (length > size - at) length = size - at;
            c.Writer->WriteBuffer(tag, data + at, length);
            at += length;
        }
    }
    int ReadRecord(TClusterReadContext&) override { return rrHandled; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

template <class T>
void LoadInto(TMemoryStream& stream) {
    stream.Seek(0, TSeekOrigin::Beginning);
    TOwned<T> list(TBaseObject::New<T>(nullptr));
    LoadClusterFile(stream, list.get(), 1, 1, nullptr, false);
    if (list->Count < 0 || list->Count > list->Capacity) std::abort();
    // Touch every item: any storage the count claims must exist.
    volatile std::uint8_t sum = 0;
    const std::size_t bytes = list->ByteSize();
    for (std::size_t i = 0; i < bytes; ++i)
        sum = static_cast<std::uint8_t>(sum + list->Data[i]);
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TRecordWriter writer;
    writer.data = data;
    writer.size = size;
    TMemoryStream stream;
    SaveClusterFile(stream, &writer, 1, 1, 0, true);
    LoadInto<TAffineVectorList>(stream);
    LoadInto<TDAffineVectorList>(stream);
    LoadInto<TDVectorList>(stream);
    LoadInto<TIntegerList>(stream);
    LoadInto<TSingleList>(stream);
    LoadInto<TDoubleList>(stream);
    LoadInto<TExtendedList>(stream);
    return 0;
}
