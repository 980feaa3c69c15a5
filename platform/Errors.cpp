#include "Errors.h"

#include <cerrno>

namespace quillora {

int errorCodeFromErrno(int error)
{
    // errno value -> the tool's own error number for that condition.
    // Anything not listed is a general failure (31), so each message stays stable.
    switch (error) {
    case ENOENT:
        return 2; // file not found
    case ENOTDIR:
        return 3; // path not found
    case EMFILE:
    case ENFILE:
        return 4; // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5; // access denied
    case EBADF:
        return 6; // invalid handle
    case ENOMEM:
        return 8; // not enough memory
    case EXDEV:
        return 17; // not the same device
    case EWOULDBLOCK:
        return kSharingViolation;
    case EEXIST:
        return 80; // file exists
    case EINVAL:
        return 87; // invalid parameter
    case ENOSPC:
    case EDQUOT:
        return 112; // disk full
    case ENOTEMPTY:
        return 145; // directory not empty
    case EBUSY:
        return 170; // resource busy
    case ENAMETOOLONG:
        return 206; // file name too long
    case EFBIG:
        return 223; // file too large
    case EIO:
        return 1117; // device I/O error
    case ELOOP:
        return 1921; // name cannot be resolved
    default:
        return 31; // general failure
    }
}

std::string inOutMessage(int code)
{
    switch (code) {
    case 2:
        return "Fichier introuvable";
    case 3:
        return "Nom de fichier incorrect";
    case 4:
        return "Trop de fichiers ouverts";
    case 5:
        return "Acc\xE8s au fichier refus\xE9";
    // 100, 101 and 106 have texts of their own in the numbering, and keep them
    // (quillora-cli explains each code), though no call of ours gives them:
    // reading at the end of a file is no failure (LineFile::atEnd), a full disk
    // is ENOSPC, 112, and the line file reads no numbers.
    case 100:
        return "Lecture au del\xE0 de la fin de fichier";
    case 101:
        return "Disque plein";
    case 106:
        return "Saisie num\xE9rique incorrecte";
    default:
        return "Erreur E/S " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code, std::string path, std::string detail)
    : std::runtime_error(inOutMessage(code)), code_(code), path_(std::move(path)),
      detail_(std::move(detail))
{}

std::string errorBoxText(const std::string& message)
{
    constexpr unsigned char kPeriod = '.';
    if (message.empty() || static_cast<unsigned char>(message.back()) <= kPeriod)
        return message;
    return message + '.';
}

void throwIfFailed(int error, const std::string& path)
{
    if (error != 0)
        throw EInOutError(errorCodeFromErrno(error), path);
}

} // namespace quillora
