#pragma once
// The value-source interfaces of the property panel.
//
// Every editable parameter of a model object (a position, an axis, a size, an offset, a height) is
// a small value object that offers itself to the property panel through IPropertySource, and its
// value through one of the value interfaces below (IVectorValue, IDoubleValue, IAlignedOffsetValue).
// The panel asks each selected object's value source for its caption and for the editor class to
// make, lets it register its current value in the property list, shows the value through the value
// interface and sends an edit back as a command whose parameters (TSetPropertyParams) reach the
// source's ApplyEdit.
//
// None of these interfaces counts references: an interface obtained from an object never keeps it
// alive and never frees it. The GUIDs identify the interfaces where a value source is named by
// interface; in code they are found with Supports<I>(obj).
#include "foundation/BaseClass.h"
#include "foundation/Commands.h"
#include "foundation/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {
class TPropertyList;
} // namespace ui

namespace foundation {

// ---------------------------------------------------------------------------------------------
// Interface identifiers

struct TGuid {
    std::uint32_t D1;
    std::uint16_t D2;
    std::uint16_t D3;
    std::uint8_t D4[8];

    friend constexpr bool operator==(const TGuid& a, const TGuid& b) {
        if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.D4[i] != b.D4[i]) return false;
        return true;
    }
};

// The text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal digits).
std::string GuidToString(const TGuid& guid);

// {782F8E9E-B106-4D55-9C9E-8479F3F95F85}
inline constexpr TGuid IID_INamedObject{
    0x782F8E9E, 0xB106, 0x4D55, {0x9C, 0x9E, 0x84, 0x79, 0xF3, 0xF9, 0x5F, 0x85}};
// {70906CA5-33F8-4429-B1F3-6D28FCCD8036}
inline constexpr TGuid IID_IClusteredIO{
    0x70906CA5, 0x33F8, 0x4429, {0xB1, 0xF3, 0x6D, 0x28, 0xFC, 0xCD, 0x80, 0x36}};
// {DF06BF75-C7BA-4DA4-8158-1AF342AF0118}
inline constexpr TGuid IID_IVectorValue{
    0xDF06BF75, 0xC7BA, 0x4DA4, {0x81, 0x58, 0x1A, 0xF3, 0x42, 0xAF, 0x01, 0x18}};
// {5C2EC9CD-9136-48B2-B5D7-D4C27D705643}
inline constexpr TGuid IID_IDoubleValue{
    0x5C2EC9CD, 0x9136, 0x48B2, {0xB5, 0xD7, 0xD4, 0xC2, 0x7D, 0x70, 0x56, 0x43}};
// {7A15493D-7D28-4E43-96F6-19A6AECA6BC0}
inline constexpr TGuid IID_IAlignedOffsetValue{
    0x7A15493D, 0x7D28, 0x4E43, {0x96, 0xF6, 0x19, 0xA6, 0xAE, 0xCA, 0x6B, 0xC0}};
// {EB272538-0F96-4B83-A572-4C7187517EF0}
inline constexpr TGuid IID_IPropertySource{
    0xEB272538, 0x0F96, 0x4B83, {0xA5, 0x72, 0x4C, 0x71, 0x87, 0x51, 0x7E, 0xF0}};
// {5B08E5F2-20D5-4CE8-B237-305669666AC8}
inline constexpr TGuid IID_IActionCaption{
    0x5B08E5F2, 0x20D5, 0x4CE8, {0xB2, 0x37, 0x30, 0x56, 0x69, 0x66, 0x6A, 0xC8}};

// ---------------------------------------------------------------------------------------------
// Editor classes a value source names through PropertyClass (the registered names of the property
// kinds of the panel).

inline constexpr const char* pcObjectPropertyVec3 = "TObjectPropertyVec3";
inline constexpr const char* pcObjectPropertyPos3 = "TObjectPropertyPos3";
inline constexpr const char* pcObjectPropertySize = "TObjectPropertySize";
inline constexpr const char* pcObjectPropertySize2 = "TObjectPropertySize2";
inline constexpr const char* pcDoubleProperty = "TDoubleProperty";
inline constexpr const char* pcDoubleAlignedProperty = "TDoubleAlignedProperty";
inline constexpr const char* pcExecProperty = "TExecProperty";

// ---------------------------------------------------------------------------------------------
// Edit information: what the editors show beside a value and how their spin steps move it.

// The indices of the four steps: normal, with Ctrl, with Shift, with Shift+Ctrl.
inline constexpr int esNormal = 0;
inline constexpr int esCtrl = 1;
inline constexpr int esShift = 2;
inline constexpr int esShiftCtrl = 3;

// A vector value: one label, hint and unit name per component; four steps and the scale (the value
// per displayed unit) for all three components.
struct TVectorEditInfo {
    std::string Labels[3];
    std::string Hints[3];
    std::string Units[3];
    double Steps[4] = {0, 0, 0, 0};
    double Scale = 1.0;
};

// A number: unit name, hint, limits (NaN: no limit), four steps and the scale.
struct TDoubleEditInfo {
    std::string Unit;
    std::string Hint;
    double Minimum = 0.0;
    double Maximum = 0.0;
    double Steps[4] = {0, 0, 0, 0};
    double Scale = 1.0;
};

// ---------------------------------------------------------------------------------------------
// Value interfaces

class IVectorValue {
public:
    virtual void GetEditInfo(TVectorEditInfo& info) = 0;
    virtual TVec3d GetValue() = 0;

protected:
    ~IVectorValue() = default;
};

class IDoubleValue {
public:
    virtual void GetEditInfo(TDoubleEditInfo& info) = 0;
    virtual double GetValue() = 0;

protected:
    ~IDoubleValue() = default;
};

// An offset that an aligned object keeps from a wall, the floor or a wall's side.
class IAlignedOffsetValue {
public:
    virtual void GetEditInfo(TDoubleEditInfo& info) = 0;
    virtual double GetValue() = 0;
    // The pinned flag: the user entered the value, and the alignment keeps it.
    virtual bool GetUserDefined() = 0;
    // The alignment mode (0, 1 or 2).
    virtual std::uint8_t GetAlignMode() = 0;

protected:
    ~IAlignedOffsetValue() = default;
};

// The caption of an action button.
class IActionCaption {
public:
    virtual std::string GetCaption() = 0;

protected:
    ~IActionCaption() = default;
};

// ---------------------------------------------------------------------------------------------
// The property source

// The callback through which a source registers its current value in a property list: it appends
// `size` bytes from `value` to the list's scratch memory and answers their offset, which stays
// valid while the list lives. The source keeps the offset and reads its registered value back
// through the list (ScratchAt) when a relative edit arrives.
using TRegisterValueCallback = std::int32_t (*)(ui::TPropertyList* list, const void* value, std::size_t size);

class IPropertySource {
public:
    virtual std::string GetCaption() = 0;
    // The registered name of the editor class the panel makes for this value (pc* above).
    virtual std::string PropertyClass() = 0;
    // Registers the current value through the callback and keeps the offset it answers.
    virtual void RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) = 0;
    // Applies an edit: relative edits add the edit value to the registered value, absolute ones
    // take it; the source adds the address of its resulting value to the parameters' values list.
    virtual void ApplyEdit(TSetPropertyParams* params) = 0;

protected:
    ~IPropertySource() = default;
};

// The edit kind of a set-property record's Status that ends an edit (a drag or typing is over).
inline constexpr std::uint8_t ekFinal = 2;

} // namespace foundation
