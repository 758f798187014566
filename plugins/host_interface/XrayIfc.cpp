/*
 * Sends records to the host window and queues the commands that arrive from it. The senders encode
 * a record and pass the bytes on through SendCopyData, with the command code in dwData; only the
 * registration goes out as a broadcast. Incoming copy data enters through FifoPut, which keeps its
 * own copy of the payload, and leaves in the same order through FifoGet. Settings travel as a
 * global memory block holding a header and a text, built and read by the functions near the end.
 * The queue, the message number and the last traced status are shared by all callers.
 */
#include "plugins/host_interface/XrayIfc.h"

#include <cstring>
#include <limits>

#include "platform/com/error.h"
#include "platform/win32/globalmem.h"
#include "plugins/host_interface/mdlTrace.h"

namespace XrayIfc {

namespace {

// 0 means not registered yet; InterfaceMessage fills it on first use.
UINT g_interfaceMessage = 0;
CommandFifo g_fifo;
// Starts as code 0 without dialog, so a first SendStatus with just these values leaves no trace
// line.
StatusRecord g_lastStatus{0, 0, false};
// The text starts as zeros, while SetText pads with blanks, so a first status with even an empty
// text set counts as changed and is traced.
StatusExRecord g_lastStatusEx = [] {
    StatusExRecord r;
    r.Size = 0;
    return r;
}();

// SendMessageA returns only after the receiver has handled the message, so cds and the callers'
// local byte arrays live long enough. The receiver may read the data only during that call.
LRESULT SendCopyData(HWND host, HWND own, int32_t code, const void* data, size_t size) {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = const_cast<void*>(data);
    bx::PtrParam p(&cds);
    return SendMessageA(host, WM_COPYDATA, own, p);
}

}  // namespace

bool CommandFifo::Put(HWND sender, const COPYDATASTRUCT& cds) {
    // write_ and read_ name the slots last written and last read, and both step before use. Equal
    // means empty, so one slot must stay free to tell full from empty: with 4 slots, read_ 0 and
    // write_ 3, next is 0 and the fourth command is refused.
    const int next = write_ == kSlots - 1 ? 0 : write_ + 1;
    if (next == read_) return false;
    // The size is kept as an int32_t, in which a larger value would turn negative.
    if (cds.cbData > static_cast<DWORD>(std::numeric_limits<int32_t>::max())) return false;
    if (cds.cbData > 0 && cds.lpData == nullptr) return false;
    CommandEntry e;
    e.Sender = static_cast<int32_t>(sender);
    e.Code = static_cast<int32_t>(cds.dwData);
    e.PayloadSize = static_cast<int32_t>(cds.cbData);
    // PayloadSize tells how to read Payload: above 4 it is the handle of a global block with a
    // copy of the data, from 1 to 4 it holds the bytes themselves. The copy is needed because the
    // sender's data is valid only while its message is handled.
    if (cds.cbData > 4) {
        HGLOBAL h = GlobalAlloc(GHND, cds.cbData);
        if (!h) return false;
        void* p = GlobalLock(h);
        if (!p) {
            GlobalFree(h);
            return false;
        }
        std::memcpy(p, cds.lpData, cds.cbData);
        e.Payload = static_cast<int32_t>(h);
    } else if (cds.cbData > 0) {
        // Missing bytes count as zero: the two bytes 05 01 give 0x0105, which is 261.
        uint8_t b[4] = {};
        std::memcpy(b, cds.lpData, cds.cbData);
        e.Payload = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                         (static_cast<uint32_t>(b[2]) << 16) |
                                         (static_cast<uint32_t>(b[3]) << 24));
    }
    // The ring changes only here, after all checks and the copy, so a refused command leaves the
    // queue as it was.
    slots_[next] = e;
    write_ = next;
    return true;
}

bool CommandFifo::Get(CommandEntry& Entry) {
    // Marks the entry as empty in case nothing waits; 0 would not do, being the code of
    // EnumeratePlugIns. The other fields then keep their old contents.
    Entry.Code = -1;
    if (write_ == read_) return false;
    read_ = read_ == kSlots - 1 ? 0 : read_ + 1;
    // A payload block's handle goes out with the entry; Get does not free the block.
    Entry = slots_[read_];
    return true;
}

UINT InterfaceMessage() {
    // Windows gives every program that registers the same name the same number. A failed call
    // returns 0, so the next use tries again.
    if (g_interfaceMessage == 0) g_interfaceMessage = RegisterWindowMessageA(kInterfaceMessageName);
    return g_interfaceMessage;
}

int32_t SendRegisterPlugIn(HWND own) {
    if (own == 0) com::Raise(1025, "", "Source Or Destination hWnd invalid");
    // Does not wait for windows of other threads, so one that hangs cannot block the plugin. The
    // result tells only whether the message was sent, not whether a host answered.
    return SendNotifyMessageA(HWND_BROADCAST, InterfaceMessage(), own, kRegisterPlugIn);
}

int32_t SendInformation(HWND host, HWND own, const InfoRecord& Rec) {
    const auto b = Encode(Rec);
    return SendCopyData(host, own, pcGetInformation, b.data(), b.size());
}

int32_t SendSensorCount(HWND host, HWND own, const SensorCountRecord& Rec) {
    // Size goes out as the caller set it, and a fresh SensorCountRecord has 0 there. The same
    // holds for SendSensorInformation.
    const auto b = Encode(Rec);
    return SendCopyData(host, own, pcGetSensorCount, b.data(), b.size());
}

int32_t SendSensorInformation(HWND host, HWND own, const SensorInfoRecord& Rec) {
    const auto b = Encode(Rec);
    return SendCopyData(host, own, pcGetSensorInformation, b.data(), b.size());
}

int32_t SendCapabilities(HWND host, HWND own, const CapsRecord& Rec) {
    // Size is set on a copy, so the host gets the right value and the caller's record stays
    // unchanged.
    CapsRecord copy = Rec;
    copy.Size = static_cast<int32_t>(kCapsRecordSize);
    const auto b = Encode(copy);
    return SendCopyData(host, own, pcGetCapabilities, b.data(), b.size());
}

int32_t SendStatus(HWND host, HWND own, const StatusRecord& Rec) {
    StatusRecord copy = Rec;
    copy.Size = static_cast<int32_t>(kStatusRecordSize);
    const auto b = Encode(copy);
    const int32_t result = SendCopyData(host, own, pcGetStatus, b.data(), b.size());
    // Every status is sent, but only a change is traced: Idle, Idle, Busy gives two lines. The
    // comparison leaves out the result, so a repeated status with a new result is not traced.
    if (copy.StatusCode != g_lastStatus.StatusCode || copy.DlgActive != g_lastStatus.DlgActive) {
        g_lastStatus = copy;
        mdlTrace::TraceLine("XrayIfc:SendStatus(changed):" + StatusName(copy.StatusCode) +
                            (copy.DlgActive ? "(dlg) result=" : " result=") + std::to_string(result));
    }
    return result;
}

int32_t ExSendStatus(HWND host, HWND own, const StatusExRecord& Rec) {
    StatusExRecord copy = Rec;
    copy.Size = static_cast<int32_t>(kStatusExRecordSize);
    const auto b = Encode(copy);
    // Uses the same command code as SendStatus; the two forms differ in cbData, 256 bytes against
    // 12.
    const int32_t result = SendCopyData(host, own, pcGetStatus, b.data(), b.size());
    // A new text alone counts as a change. This last record is separate from SendStatus's, so a
    // change sent both ways is traced by each.
    if (copy.StatusCode != g_lastStatusEx.StatusCode || copy.DlgActive != g_lastStatusEx.DlgActive ||
        copy.Text != g_lastStatusEx.Text) {
        g_lastStatusEx = copy;
        mdlTrace::TraceLine("XrayIfc:ExSendStatus(changed):" + StatusName(copy.StatusCode) +
                            (copy.DlgActive ? "(dlg) '" : " '") + copy.TextAnsi() +
                            "' result=" + std::to_string(result));
    }
    return result;
}

int32_t SendSettings(HWND host, HWND own, const SettingsBlockRef& Block, bool AsReply) {
    if (host == 0 || own == 0)
        com::Raise(1025, "", "XrayIfc.SendSettings:Source Or Destination hWnd invalid");
    void* p = GlobalLock(Block.hMem);
    if (!p) com::Raise(1027, "", "XrayIfc.SendSettings:GlobalLock failed.");
    // Never send more than the block holds.
    size_t size = Block.Size < 0 ? 0 : static_cast<size_t>(Block.Size);
    const size_t real = GlobalSize(Block.hMem);
    if (size > real) size = real;
    // The block stays locked until the host has handled the message, because the data is read
    // through p. It remains the caller's and is not freed here.
    const int32_t result =
        SendCopyData(host, own, AsReply ? pcGetSettings : pcSetSettings, p, size);
    GlobalUnlock(Block.hMem);
    return result;
}

std::string CommandName(int32_t code) {
    // The codes are those of PluginCommand; one added there needs a case here or it shows as
    // unknown.
    switch (code) {
    case 0: return "EnumeratePlugIns";
    case 1: return "RegisterPlugIn";
    case 2: return "InitializePlugin";
    case 3: return "ShutdownPlugin";
    case 4: return "GetInformation";
    case 5: return "GetCapabilities";
    case 6: return "GetStatus";
    case 7: return "ActiveSecondsLeft";
    case 8: return "ActiveTime";
    case 10: return "ActivateSetup";
    case 11: return "GetSettings";
    case 12: return "SetSettings";
    case 20: return "ActivateCapture";
    case 21: return "ImageCaptured";
    case 22: return "ImageStored";
    case 23: return "StopCapture";
    case 24: return "ImageCapturedEx";
    case 30: return "GetSensorCount";
    case 31: return "GetSensorInformation";
    case 32: return "GetHWInformation";
    default: return "* U-N-K-N-O-W-N *";
    }
}

std::string StatusName(int32_t code) {
    switch (code) {
    case 0: return "Un-Initialized";
    case 16: return "Idle";
    case 32: return "Busy";
    case 64: return "Active";
    case 32768: return "Error(undef)";
    default: return "Undefined status code";
    }
}

bool StringToSettings(SettingsBlockRef& Block, const std::string& Text) {
    // Keeps header, text and closing NUL together within int32_t, so the sums below cannot
    // overflow.
    if (Text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kSettingsHeaderSize - 1)
        return false;
    // Counts the closing NUL: "abc" gives a text size of 4 and a total of 16. SettingsToString
    // takes at most 1024, so the longest text it reads back has 1023 characters.
    const int32_t textSize = static_cast<int32_t>(Text.size() + 1);
    const int32_t total = static_cast<int32_t>(kSettingsHeaderSize) + textSize;
    HGLOBAL h = GlobalAlloc(GHND, static_cast<size_t>(total));
    if (!h) return false;
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return false;
    }
    SettingsHeader header;
    header.TotalSize = total;
    header.StreamFlag = 0;
    header.TextSize = textSize;
    const auto hb = Encode(header);
    std::memcpy(p, hb.data(), hb.size());
    std::memcpy(p + kSettingsHeaderSize, Text.data(), Text.size());
    p[kSettingsHeaderSize + Text.size()] = 0;
    GlobalUnlock(h);
    // Block is set only on success and then owns the new memory. A handle it held before is
    // overwritten, not freed.
    Block.Size = total;
    Block.hMem = h;
    return true;
}

namespace {
// The bytes of the block that may be read: its given size, never more than
// the memory block really holds.
size_t Readable(const SettingsBlockRef& Block) {
    if (Block.Size <= 0) return 0;
    const size_t real = GlobalSize(Block.hMem);
    return static_cast<size_t>(Block.Size) < real ? static_cast<size_t>(Block.Size) : real;
}
}  // namespace

bool ReadSettingsHeader(const SettingsBlockRef& Block, SettingsHeader& Header) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(Block.hMem));
    if (!p) return false;
    // A Size of 0 or less makes Readable return 0, which Decode refuses.
    const bool ok = Decode(p, Readable(Block), Header);
    GlobalUnlock(Block.hMem);
    return ok;
}

bool SettingsToString(const SettingsBlockRef& Block, std::string& Text) {
    Text.clear();
    const auto* p = static_cast<const uint8_t*>(GlobalLock(Block.hMem));
    if (!p) return false;
    const size_t readable = Readable(Block);
    SettingsHeader h;
    // The order matters: Decode first makes sure of 12 bytes, without which the subtraction would
    // wrap round, and the sign is checked before the cast. A 16-byte block leaves 4 for the text,
    // so a TextSize of 5 is refused.
    bool ok = Decode(p, readable, h) && h.TextSize >= 0 && h.TextSize <= kMaxSettingsText &&
              static_cast<size_t>(h.TextSize) <= readable - kSettingsHeaderSize;
    if (ok) {
        char buffer[kMaxSettingsText] = {};
        std::memcpy(buffer, p + kSettingsHeaderSize, static_cast<size_t>(h.TextSize));
        // The text ends at its first NUL or, when it has none, after 1024 bytes at the latest.
        Text.assign(buffer, strnlen(buffer, sizeof buffer));
    }
    GlobalUnlock(Block.hMem);
    return ok;
}

bool FifoPut(HWND sender, const COPYDATASTRUCT& cds) { return g_fifo.Put(sender, cds); }

bool FifoGet(CommandEntry& Entry) { return g_fifo.Get(Entry); }

}  // namespace XrayIfc
