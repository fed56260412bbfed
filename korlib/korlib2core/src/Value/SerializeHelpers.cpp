// The file, stream and string helpers of the serializers.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <ios>
#include <new>
#include <typeinfo>
#include <ostream>

#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CConfigSerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace TELV {

namespace {

// Deletes the serializer on every way out of a helper when asked to.
class CSerializerDisposer {
public:
    CSerializerDisposer(CSerializer* serializer, bool dispose) : m_pSerializer(serializer), m_bDispose(dispose) {}
    ~CSerializerDisposer() {
        if (m_bDispose) delete m_pSerializer;
    }
    CSerializerDisposer(const CSerializerDisposer&) = delete;
    CSerializerDisposer& operator=(const CSerializerDisposer&) = delete;

private:
    CSerializer* m_pSerializer;
    bool m_bDispose;
};

// An XML document read from a file may pull in external entities from its own
// folder only; the folder is lent to the XML serializer for the read.
class CDocumentFolderScope {
public:
    CDocumentFolderScope(CSerializer* serializer, const char* fileName)
        : m_pXml(dynamic_cast<CXmlSerializer2*>(serializer)) {
        if (m_pXml) {
            m_previous = m_pXml->GetDocumentFolder();
            std::filesystem::path dir = std::filesystem::path(fileName).parent_path();
            m_pXml->SetDocumentFolder(dir.empty() ? "." : dir.string().c_str());
        }
    }
    ~CDocumentFolderScope() {
        if (m_pXml) m_pXml->SetDocumentFolder(m_previous.c_str());
    }
    CDocumentFolderScope(const CDocumentFolderScope&) = delete;
    CDocumentFolderScope& operator=(const CDocumentFolderScope&) = delete;

private:
    CXmlSerializer2* m_pXml;
    std::string m_previous;
};

// The binary format reads a file's bytes once, front to back: it is lent the
// buffer for the read, so that it gives back the pages it has passed.
class CInputLoan {
public:
    CInputLoan(CSerializer* serializer, CReadOnceBuffer* input)
        : m_pBinary(dynamic_cast<CBinarySerializer*>(serializer)) {
        if (m_pBinary) m_pBinary->ReadFrom(input);
    }
    ~CInputLoan() {
        if (m_pBinary) m_pBinary->ReadFrom(nullptr);
    }
    CInputLoan(const CInputLoan&) = delete;
    CInputLoan& operator=(const CInputLoan&) = delete;

private:
    CBinarySerializer* m_pBinary;
};

// Runs the reading slot until it reports completion. On a failure the value
// built so far is destroyed and the failure passes on.
CValue* ReadAll(CSerializer* serializer, unsigned char* data, std::size_t length) {
    CValue* value = nullptr;
    try {
        while (!serializer->Deserialize(data, length, value)) {
        }
    } catch (...) {
        delete value;
        throw;
    }
    return value;
}

// Shows a file's first bytes to the formats that can tell from them that
// the file is none of theirs, before the rest is read.
void CheckHead(CSerializer* serializer, const unsigned char* head, std::size_t length) {
    if (auto* xml = dynamic_cast<CXmlSerializer2*>(serializer))
        xml->CheckHead(head, length);
    else if (auto* binary = dynamic_cast<CBinarySerializer*>(serializer))
        binary->CheckHead(head, length);
    else if (dynamic_cast<CTextSerializer*>(serializer))
        CTextSerializer::CheckHead(head, length);
    else if (dynamic_cast<CConfigSerializer*>(serializer))
        CConfigSerializer::CheckHead(head, length);
}

// The bytes a format takes besides a file's bytes while it reads them: the
// text formats copy lines and items; the others read the buffer in place.
std::uint64_t ReadingMemory(CSerializer* serializer, std::uint64_t length) {
    if (dynamic_cast<CTextSerializer*>(serializer)) return CTextSerializer::ReadingMemory(length);
    if (dynamic_cast<CConfigSerializer*>(serializer)) return CConfigSerializer::ReadingMemory(length);
    return 0;
}

// Moves what was read into the target; the target is the result. Without a
// target the value read is the result. A serializer that completed without a
// value leaves the target as it is.
CValue* DeliverResult(CValue* value, CValue* target) {
    if (!target) return value;
    std::unique_ptr<CValue> owned(value);
    if (owned) target->Move(*owned);
    return target;
}

}  // namespace

void SerializeFile(CSerializer* serializer, const CValue* value, const char* fileName, bool deleteSerializer) {
    CSerializerDisposer disposer(serializer, deleteSerializer);
    if (!serializer) throw CExBadParam(TELV_EXLOC0("TELV::SerializeFile"), "Serializer is missing!");
    if (!value) throw CExBadParam(TELV_EXLOC0("TELV::SerializeFile"), "Value is missing!");
    if (!fileName || !*fileName) throw CExBadParam(TELV_EXLOC0("TELV::SerializeFile"), "Filename is missing!");

    const auto fail = [&](const std::string& message) -> void {
        throw CExIo(TELV_EXLOC0("TELV::SerializeFile"), message.c_str());
    };
    const std::string cannotOpen = CString("Could not open file '%1'!").Arg(fileName).Str();
    // Writes every piece the serializer gives, wrapping a failure in the
    // file's message.
    const auto writeAll = [&](std::ostream& file, const std::function<std::string()>& failed) {
        try {
            CBuffer buffer;
            bool done = false;
            do {
                done = serializer->Serialize(value, buffer);
                if (buffer.Size() > 0)
                    file.write(reinterpret_cast<const char*>(buffer.Ptr()),
                               static_cast<std::streamsize>(buffer.Size()));
                if (file.fail()) fail(failed());
            } while (!done);
            file.flush();
            if (file.fail()) fail(failed());
        } catch (const CException& e) {
            throw CExIo(TELV_EXLOC0("TELV::SerializeFile"), e,
                        CString("Could not serialize CValue to file '%1'!").Arg(fileName));
        }
    };

    struct stat st {};
    const bool exists = ::stat(fileName, &st) == 0;
    if (exists && S_ISCHR(st.st_mode)) {
        // A device (a terminal, /dev/null) is written in place: there is no
        // file to replace.
        std::ofstream device(fileName, std::ios::out | std::ios::binary);
        if (!device.is_open()) fail(cannotOpen);
        writeAll(device, [&] { return std::string(CString("Writing to file '%1' failed!").Arg(fileName).Str()); });
        return;
    }
    // A file is replaced only once the whole document is written; a failure
    // leaves the old one as it was. Folders, FIFOs and sockets are refused
    // without being opened. The atomic file's words are the file's message
    // with the system's reason ("Could not open file '%1' (Permission
    // denied)!").
    CAtomicOStream file(fileName);
    if (!file.is_open()) fail(file.Error().empty() ? cannotOpen : file.Error());
    writeAll(file, [&] { return file.Error(); });
    if (!file.Close()) {
        try {
            fail(file.Error());
        } catch (const CException& e) {
            throw CExIo(TELV_EXLOC0("TELV::SerializeFile"), e,
                        CString("Could not serialize CValue to file '%1'!").Arg(fileName));
        }
    }
}

CValue* DeserializeFile(CSerializer* serializer, const char* fileName, bool deleteSerializer, CValue* target) {
    CSerializerDisposer disposer(serializer, deleteSerializer);
    if (!serializer) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeFile"), "Serializer is missing!");
    if (!fileName || !*fileName) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeFile"), "Filename is missing!");

    if (serializer->SupportsDirectFileDeserialize() && !target) return serializer->DirectFileDeserialize(fileName);

    const auto fail = [fileName](const char* message) {
        return CExIo(TELV_EXLOC0("TELV::DeserializeFile"), CString(message).Arg(fileName));
    };
    const char* const cannotDeserialize = "Could not deserialize contents of file '%1'!";
    std::unique_ptr<CReadOnceBuffer> data;
    {
        // A FIFO, folder or device is refused, whenever it takes the file's
        // place: a FIFO without a writer would block a plain open for ever.
        CInputFile file(fileName);
        if (!file.IsOpen()) throw fail("Could not open file '%1'.");
        if (file.Size() == 0) throw CExIo(TELV_EXLOC0("TELV::DeserializeFile"), "Can't deserialize empty file!");
        // A file whose first bytes are no document of the format is refused
        // before the rest is read.
        try {
            const std::string& head = file.Head();
            CheckHead(serializer, reinterpret_cast<const unsigned char*>(head.data()), head.size());
        } catch (const CException& e) {
            throw CExIo(TELV_EXLOC0("TELV::DeserializeFile"), e, CString(cannotDeserialize).Arg(fileName));
        }
        // One byte more than the file, set to NUL, so that text formats may
        // treat the bytes as a terminated string; the serializer gets the
        // file's length. Nothing is taken for a file larger than the memory
        // there is (with what the format takes besides it).
        data = file.ReadWhole(ReadingMemory(serializer, file.Size()));
        if (!data)
            throw CExIo(TELV_EXLOC0("TELV::DeserializeFile"),
                        file.ReadFailure(CString("Reading from file '%1' failed!").Arg(fileName).Str()).c_str());
    }
    const std::size_t length = data->Length();

    CValue* value = nullptr;
    try {
        CDocumentFolderScope folder(serializer, fileName);
        CInputLoan loan(serializer, data.get());
        value = ReadAll(serializer, data->Data(), length);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0("TELV::DeserializeFile"), e, CString(cannotDeserialize).Arg(fileName));
    } catch (const std::bad_alloc&) {
        // The tree read from a file is no reason to end the program.
        throw fail(cannotDeserialize);
    }
    data.reset();
    return DeliverResult(value, target);
}

void SerializeStream(CSerializer* serializer, const CValue* value, std::ostream& stream, bool deleteSerializer) {
    CSerializerDisposer disposer(serializer, deleteSerializer);
    if (!serializer) throw CExBadParam(TELV_EXLOC0("TELV::SerializeStream"), "Serializer is missing!");
    if (!value) throw CExBadParam(TELV_EXLOC0("TELV::SerializeStream"), "Value is missing!");
    if (stream.fail())
        throw CExIo(TELV_EXLOC0("TELV::SerializeStream"), "Stream is not writable!");
    try {
        serializer->Serialize(value, stream);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0("TELV::SerializeStream"), e, "Could not serialize CValue to stream!");
    } catch (const std::ios_base::failure&) {
        // A stream that throws on failure (or has lost its code conversion).
        throw CExIo(TELV_EXLOC0("TELV::SerializeStream"), "Writing to stream failed.");
    } catch (const std::bad_cast&) {
        throw CExIo(TELV_EXLOC0("TELV::SerializeStream"), "Writing to stream failed.");
    }
    if (stream.fail() || stream.bad()) throw CExIo(TELV_EXLOC0("TELV::SerializeStream"), "Writing to stream failed.");
}

CValue* DeserializeString(CSerializer* serializer, const char* text, CValue* target) {
    CSerializerDisposer disposer(serializer, true);
    if (!serializer) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeString"), "Serializer is missing!");
    if (!text || !*text) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeString"), "String is missing!");

    // The caller's text is constant; formats that decode in place (cipher
    // stages) work on a copy.
    const std::size_t length = std::strlen(text);
    std::unique_ptr<unsigned char[]> data(new unsigned char[length + 1]);
    std::memcpy(data.get(), text, length + 1);

    CValue* value = nullptr;
    try {
        value = ReadAll(serializer, data.get(), length);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0("TELV::DeserializeString"), e, "Could not deserialize contents of string!");
    }
    return DeliverResult(value, target);
}

CValue* DeserializeStream(CSerializer* serializer, std::istream& stream, CValue* target) {
    CSerializerDisposer disposer(serializer, true);
    if (!serializer) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeStream"), "Serializer is missing!");
    if (stream.fail() || stream.bad()) throw CExIo(TELV_EXLOC0("TELV::DeserializeStream"), "Stream is not readable!");

    // The whole stream, from its beginning, whatever its current position.
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    if (end < 0 || stream.fail()) throw CExIo(TELV_EXLOC0("TELV::DeserializeStream"), "Stream is not readable!");
    if (end == 0) throw CExIo(TELV_EXLOC0("TELV::DeserializeStream"), "Stream is empty!");
    const std::size_t length = static_cast<std::size_t>(end);
    std::unique_ptr<unsigned char[]> data(new unsigned char[length + 1]);
    stream.seekg(0, std::ios::beg);
    stream.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(length));
    if (stream.fail() || static_cast<std::size_t>(stream.gcount()) != length)
        throw CExIo(TELV_EXLOC0("TELV::DeserializeStream"), "Stream is not readable!");
    data[length] = 0;

    CValue* value = nullptr;
    try {
        value = ReadAll(serializer, data.get(), length);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0("TELV::DeserializeStream"), e, "Could not deserialize contents of stream!");
    }
    return DeliverResult(value, target);
}

}  // namespace TELV
