#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/win32/environment.h"
#include "platform/win32/paths.h"
#include "tools/link_host/answers.h"

namespace link_host {

namespace {

using namespace script;

// The host's own view of the records, at their offsets.
constexpr size_t kRequestSize = 388, kInfoSize = 1540, kCardSize = 20336;
constexpr size_t kReqID = 4, kReqInfo = 68, kReqPath = 132;
constexpr size_t kInfoPatient = 4, kInfoPicture = 68, kInfoDate = 324, kInfoTeeth = 388, kInfoType = 644,
                 kInfoComment = 900, kInfoOrgPath = 1156, kInfoGroup = 1412, kInfoXray = 1476;
constexpr size_t kCardID = 4, kCardPatient = 8, kCardXml = 72, kCardPath = 20073, kCardGetImages = 20330,
                 kCardGetOriginals = 20332;

struct Image {
    std::string id, patient, date, type, teeth, group, xray, comment;
};

std::vector<Image> Images(const std::vector<Directive>& script) {
    std::vector<Image> out;
    for (const Directive* d : All(script, "image"))
        out.push_back({Arg(d, 0), Arg(d, 1), Arg(d, 2), Arg(d, 3), Arg(d, 4), Arg(d, 5), Arg(d, 6), Rest(d, 7)});
    return out;
}

const Image* ImageOf(const std::vector<Image>& images, const std::string& id) {
    for (const auto& i : images)
        if (i.id == id) return &i;
    return nullptr;
}

// Only a plain name becomes a file name, so nothing lands outside the folder.
bool PlainName(const std::string& s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

std::string FileName(const Image& image) {
    return image.id + ".bmp";
}

// A one-pixel 24-bit bitmap whose grey level comes from the image's name.
std::string Bitmap(const Image& image) {
    unsigned char grey = 0;
    for (char c : image.id) grey = static_cast<unsigned char>(grey * 31 + static_cast<unsigned char>(c));
    std::vector<uint8_t> b(58, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(&b[2], 58);
    Put32(&b[10], 54);
    Put32(&b[14], 40);
    Put32(&b[18], 1);
    Put32(&b[22], 1);
    b[26] = 1, b[28] = 24;
    Put32(&b[34], 4);
    b[54] = b[55] = b[56] = grey;
    return std::string(b.begin(), b.end());
}

// The host folder of a folder named on drive C: ("C:\..."), when it exists
// there; "" for anything else (an empty or relative name, another drive, a
// folder that leads off the drive).
std::filesystem::path FolderOnDriveC(const std::string& folder) {
    namespace fs = std::filesystem;
    if (folder.size() < 3 || std::toupper(static_cast<unsigned char>(folder[0])) != 'C' || folder[1] != ':' ||
        folder[2] != '\\')
        return {};
    const std::string host = bx::HostPath(folder);
    std::error_code ec;
    if (host.empty() || !fs::is_directory(host, ec)) return {};
    const fs::path dir = fs::canonical(host, ec);
    if (ec) return {};
    const fs::path drive = fs::canonical(bx::DriveCFolder(), ec);
    if (ec) return {};
    const bool inside = std::mismatch(drive.begin(), drive.end(), dir.begin(), dir.end()).first == drive.end();
    return inside ? dir : fs::path();
}

// Writes the image's file into the folder (a Windows path on drive C: ending
// in "\"), never through a link in the file's place; false when the folder
// is not there or the file cannot be written.
bool Deliver(const Image& image, const std::string& folder) {
    if (!PlainName(image.id)) return false;
    const std::filesystem::path dir = FolderOnDriveC(folder);
    if (dir.empty()) return false;
    const std::string file = (dir / FileName(image)).string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string bytes = Bitmap(image);
    std::string_view left(bytes);
    while (!left.empty()) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<size_t>(n));
    }
    return ::close(fd) == 0 && left.empty();
}

void PutInfo(std::vector<uint8_t>& r, const Image& i) {
    PutText(r, kInfoPatient, 64, i.patient);
    PutText(r, kInfoPicture, 256, i.id);
    PutText(r, kInfoDate, 64, i.date);
    PutText(r, kInfoTeeth, 256, i.teeth);
    PutText(r, kInfoType, 256, i.type);
    PutText(r, kInfoComment, 256, i.comment);
    PutText(r, kInfoGroup, 64, i.group);
    PutText(r, kInfoXray, 64, i.xray);
}

std::vector<uint8_t> Record(size_t size) {
    std::vector<uint8_t> r(size, 0);
    Put32(r.data(), static_cast<int32_t>(size));
    return r;
}

// The image path request: the image's file (or every image's, for -1) into
// the folder named, and its path back.
std::vector<uint8_t> ImagePath(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    std::vector<uint8_t> r = Record(kRequestSize);
    const std::string id = GetText(data, size, kReqID, 64);
    const std::string folder = GetText(data, size, kReqPath, 256);
    const auto images = Images(script);
    if (id == "-1") {
        bool all = !images.empty();
        for (const auto& i : images) all = Deliver(i, folder) && all;
        if (all) PutText(r, kReqPath, 256, folder);
    } else if (const Image* i = ImageOf(images, id); i && Deliver(*i, folder)) {
        PutText(r, kReqPath, 256, folder + FileName(*i));
    }
    return r;
}

// The image search: the patient's image of that date (the date text as sent).
std::vector<uint8_t> Search(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    std::vector<uint8_t> r = Record(kInfoSize);
    const std::string patient = GetText(data, size, kReqID, 64);
    const std::string date = GetText(data, size, kReqInfo, 64);
    for (const auto& i : Images(script))
        if (i.patient == patient && i.date == date) {
            PutInfo(r, i);
            break;
        }
    return r;
}

std::vector<uint8_t> SelectedImage(const std::vector<Directive>& script) {
    std::vector<uint8_t> r = Record(kInfoSize);
    const auto images = Images(script);
    if (const Image* i = ImageOf(images, Arg(Find(script, "selected-image"), 0))) {
        PutInfo(r, *i);
        PutText(r, kInfoOrgPath, 256, "C:\\Images\\" + FileName(*i));
    }
    return r;
}

// The selected card as XML; with images asked for, the card's images are
// delivered into the folder the request names.
std::vector<uint8_t> SelectedCard(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    std::vector<uint8_t> r = Record(kCardSize);
    const Directive* card = Find(script, "selected-card");
    if (!card) return r;
    const std::string patient = Arg(card, 1);
    const std::string folder = GetText(data, size, kCardPath, 256);
    const bool getImages = size >= kCardGetImages + 2 && (data[kCardGetImages] | data[kCardGetImages + 1]) != 0;
    const bool originals = size >= kCardGetOriginals + 2 && (data[kCardGetOriginals] | data[kCardGetOriginals + 1]) != 0;
    std::string xml = "<ImageCard ID=\"" + Arg(card, 0) + "\" PatientID=\"" + patient + "\" Originals=\"" +
                      (originals ? "1" : "0") + "\">";
    for (const auto& i : Images(script))
        if (i.patient == patient) {
            xml += "<Image ID=\"" + i.id + "\" Type=\"" + i.type + "\"/>";
            if (getImages) Deliver(i, folder);
        }
    xml += "</ImageCard>";
    Put32(r.data() + kCardID, static_cast<int32_t>(Number(Arg(card, 0))));
    PutText(r, kCardPatient, 64, patient);
    PutText(r, kCardXml, 20001, xml);
    PutText(r, kCardPath, 256, folder);
    return r;
}

}  // namespace

std::optional<std::vector<uint8_t>> ImageAnswer(const std::vector<Directive>& script, int32_t code,
                                                const uint8_t* data, size_t size) {
    switch (code) {
    case 1010: return ImagePath(script, data, size);
    case 1012: return Search(script, data, size);
    case 1017: return SelectedImage(script);
    case 1018: return SelectedCard(script, data, size);
    default: return std::nullopt;
    }
}

}  // namespace link_host
