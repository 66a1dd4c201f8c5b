// A program file that carries a version (9.1.0.0, in the note the program's own files carry) and
// runs: the update tests install it over an older one and start it.
#include <cstdint>
#include <cstdio>

extern "C" {
[[gnu::used, gnu::section(".note.valtiro.version")]] alignas(4) extern const std::uint32_t
    probe_version_note[3 + 2 + 13] = {
        8u,          // the owner's name with its terminating zero
        52u,         // the record
        1u,          // a version note
        0x746C6156u, // "Valt"
        0x006F7269u, // "iro\0"
        0xFEEF04BDu, 0x00010000u, (9u << 16) | 1u, 0u, (9u << 16) | 1u, 0u, 0x3Fu, 0u, 0u, 1u, 0u, 0u, 0u,
};
}

int main() {
    std::puts("program 9.1");
    return 0;
}
