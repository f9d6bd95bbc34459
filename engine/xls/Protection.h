#pragma once
// The passwords and protection settings of one workbook object, shared by its
// shallow copies. Holds what loading and saving need so far.
#include <functional>
#include <string>

#include "engine/foundation/DevuRerObject.h"
#include "engine/xls/EncryptionKey.h"

namespace sorvelin::engine {

class TExcelFile;

// Asked when the password given does not open an encrypted file.
struct TOnPasswordEventArgs {
    explicit TOnPasswordEventArgs(TExcelFile* file) : File(file) {}
    // The handler writes the password to try.
    std::u16string Password;
    TExcelFile* File; // the workbook object being opened, not owned
};

enum class TEncryptionType : std::int32_t { Xor = 0, Standard = 1, Strong = 2 };

class TProtection : public TDevuRerObject {
public:
    explicit TProtection(TExcelFile* workbook) : FWorkbook(workbook) {}

    // The password the file is opened with and saved with; empty for a plain file.
    std::u16string OpenPassword;
    // How an xls file is encrypted on save (RC4 unless set otherwise).
    TEncryptionType EncryptionType = TEncryptionType::Standard;
    // The AES key size of an encrypted xlsx save.
    TAesKeySize AesKeySize = TAesKeySize::Aes128;
    std::function<void(TOnPasswordEventArgs&)> OnPassword;

    TExcelFile* Workbook() const { return FWorkbook; }
    bool HasPasswordEvent() const { return static_cast<bool>(OnPassword); }
    void FirePassword(TOnPasswordEventArgs& args) const {
        if (OnPassword) OnPassword(args);
    }

private:
    TExcelFile* FWorkbook; // not owned
};

} // namespace sorvelin::engine
