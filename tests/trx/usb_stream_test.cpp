// The transfer callback: calibrated values, the spectrum countdown, the
// error count and the resubmission, on transfers handed to it directly.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "amp/alarms.h"
#include "support/temp_root.h"
#include "trx/ser_params.h"
#include "trx/vynread.h"

namespace {

// Records what the callback submits again; can refuse.
class RecordingTransport : public UsbTransport {
public:
    // Counts attempts, refused ones included, because the count goes up before the result is
    // returned.
    int submitted = 0;
    // Zero accepts the transfer; a test sets a negative value to have the next submission refused.
    int submitResult = 0;
    int Init(int) override { return 0; }
    int ListDevices(std::vector<UsbDevInfo>&) override { return 0; }
    int Open(size_t) override { return 0; }
    void FreeDeviceList() override {}
    int KernelDriverActive(int) override { return 0; }
    int DetachKernelDriver(int) override { return 0; }
    int ClaimInterface(int) override { return 0; }
    int ControlIn(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t, unsigned) override { return -1; }
    UsbXfer* AllocTransfer() override { return nullptr; }
    int Submit(UsbXfer*) override {
        ++submitted;
        return submitResult;
    }
    int HandleEvents() override { return 0; }
    void Close() override {}
};

// Runs cb_in on the test's own thread with no stream thread behind it, so whatever state changes
// after a delivery is the callback's own work.
class CallbackTest : public ::testing::Test {
protected:
    // The callback receives only the transfer, so everything else must be reachable from it:
    // userData leads to the context, and the context to the record, the divider and the transport.
    CallbackTest() {
        w->StatoCP = 0;  // alarms are recorded
        w->setup->EnableFFT = '1';
        w->setup->SpectrumOn = '1';
        w->setup->Enable1600 = '0';
        w->wsConnected = 1;
        w->Divide = 1;
        ctx->xfer = &xfer;
        ctx->divide = &w->Divide;
        ctx->w = w.get();
        ctx->transport = &transport;
        xfer.buffer = buffer;
        xfer.length = kUsbTransferBytes;
        xfer.callback = cb_in;
        xfer.userData = ctx.get();
        // The factor is 10^((21.4 - globalOffset) / 20), so 21.4 gives 10^0 = 1 and the expected
        // values follow from the raw samples alone.
        w->usb.globalOffset = 21.4f;  // a level factor of 1
        w->usb.lpOffset = 20.0f;
    }
    // The buffer is not cleared between calls: samples put once are delivered again by each later
    // call.
    void Deliver(UsbXferStatus status, int bytes = kUsbTransferBytes) {
        xfer.status = status;
        xfer.actualLength = bytes;
        cb_in(&xfer);
    }
    // The index counts single 32-bit values, not I/Q pairs.
    void PutSample(int i, int32_t s) { std::memcpy(buffer + 4 * i, &s, 4); }

    TempRoot root;
    TestWorks w;
    RecordingTransport transport;
    std::unique_ptr<UsbXferCtx> ctx = std::make_unique<UsbXferCtx>();
    UsbXfer xfer;
    uint8_t buffer[kUsbTransferBytes]{};
};

TEST_F(CallbackTest, SamplesBecomeCalibratedValues) {
    // Full scale is 2^31: 2^30 reads 0.5, INT32_MIN exactly -1, and -2^20 reads -1/2048.
    PutSample(0, 1 << 30);
    PutSample(1, INT32_MIN);
    PutSample(2, -(1 << 20));
    Deliver(UsbXferStatus::Completed);
    EXPECT_FLOAT_EQ(ctx->values[0], 0.5f);
    EXPECT_FLOAT_EQ(ctx->values[1], -1.0f);
    EXPECT_FLOAT_EQ(ctx->values[2], -1.0f / 2048);

    // The transceiver's LP control adds its offset: +20 dB is ten times.
    w->extio.params.P[39] = 1;
    // The same buffer goes in again, so the first value turns from 0.5 into 0.5 x 10^(20/20) = 5.
    Deliver(UsbXferStatus::Completed);
    EXPECT_FLOAT_EQ(ctx->values[0], 5.0f);
}

TEST_F(CallbackTest, ShortTransferLeavesNoOlderSamples) {
    // A marker no sample here produces, so a value the callback fails to overwrite shows up.
    for (float& v : ctx->values) v = 7.0f;
    PutSample(0, 1 << 30);
    PutSample(1, 1 << 30);
    // 11 / 4 gives two whole samples; the three bytes left over must not become a third value.
    Deliver(UsbXferStatus::Completed, 11);  // two whole samples and a piece
    EXPECT_FLOAT_EQ(ctx->values[0], 0.5f);
    EXPECT_FLOAT_EQ(ctx->values[1], 0.5f);
    for (int i = 2; i < kUsbValues; ++i) ASSERT_EQ(ctx->values[i], 0.0f) << i;
    EXPECT_EQ(transport.submitted, 1);
}

// Spectra per completed transfers; every transfer goes back in any case.
TEST_F(CallbackTest, SpectrumEveryDivideTransfers) {
    struct Case {
        const char* name;
        int divideSetting;
        char spectrumOn;
        int connected;
        long spectra;  // out of 7 transfers
    } const cases[] = {
        {"Divide 3", 3, '1', 1, 3},  // the first, the fourth, the seventh
        {"Divide 1", 1, '1', 1, 7},
        {"Divide 0 counts as 1", 0, '1', 1, 7},
        {"spectrum from the EXT IO link", 2, '0', 1, 0},
        {"no client", 1, '1', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A countdown of 1 makes the next transfer give a spectrum. Without this reset, a case
        // would begin with what the previous one left of its countdown.
        w->usb.divide = 1;  // as each stream starts
        transport.submitted = 0;
        w->Divide = c.divideSetting;
        w->setup->SpectrumOn = c.spectrumOn;
        w->wsConnected = c.connected;
        // The count runs on through the cases, so each is judged by the difference.
        const long before = UsbSpectrumCount(w.get());
        for (int i = 0; i < 7; ++i) Deliver(UsbXferStatus::Completed);
        EXPECT_EQ(UsbSpectrumCount(w.get()) - before, c.spectra);
        EXPECT_EQ(transport.submitted, 7);
    }
}

// A huge divider from the client must not hold the countdown: a smaller one
// that follows counts from itself at once.
TEST_F(CallbackTest, ANewDividerTakesEffectAtOnce) {
    w->Divide = INT32_MAX;
    const long before = UsbSpectrumCount(w.get());
    Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(UsbSpectrumCount(w.get()) - before, 1);
    // The first spectrum reloaded the countdown with the huge divider, so these five give none.
    for (int i = 0; i < 5; ++i) Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(UsbSpectrumCount(w.get()) - before, 1) << "the huge divider holds while it is set";
    w->Divide = 0;
    // Zero counts as 1, so all three transfers give a spectrum, 1 + 3 = 4, only if the long
    // remainder is dropped at the first of them.
    for (int i = 0; i < 3; ++i) Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(UsbSpectrumCount(w.get()) - before, 4);
    w->Divide = 2;
    // At a divider of 2, four transfers in a row hold two spectra wherever the countdown stands: 4
    // + 2 = 6.
    for (int i = 0; i < 4; ++i) Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(UsbSpectrumCount(w.get()) - before, 6);
}

TEST_F(CallbackTest, ElevenErrorsInARowStopTheTransfer) {
    const UsbXferStatus failures[] = {UsbXferStatus::Error, UsbXferStatus::TimedOut, UsbXferStatus::Cancelled,
                                      UsbXferStatus::Stall, UsbXferStatus::NoDevice, UsbXferStatus::Overflow};
    // Cycling through the six statuses shows that they share one count, whatever the kind of
    // failure.
    for (int i = 0; i < 10; ++i) Deliver(failures[i % 6]);
    EXPECT_EQ(w->usb.err_counter, 10);
    EXPECT_EQ(transport.submitted, 10) << "ten errors are tolerated";
    Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(w->usb.err_counter, 0) << "a completed transfer clears the count";
    for (int i = 0; i < 11; ++i) Deliver(failures[i % 6]);
    EXPECT_EQ(w->usb.err_counter, 11);
    // Ten tolerated errors, the completed transfer and ten more errors make 21; the last error
    // adds none.
    EXPECT_EQ(transport.submitted, 21) << "the eleventh error is not submitted again";
    EXPECT_EQ(ExistError(w.get(), 5), 0) << "the thread raises the alarm once its loop ends";
}

// Each record counts its own stream: the errors that stopped one stream's
// transfers, and its spectrum countdown, are not another's.
TEST_F(CallbackTest, AnotherRecordsStreamIsCountedApart) {
    w->Divide = 3;
    // Leaves this record's error count past the limit, where one more error on a shared count
    // would not be submitted again.
    for (int i = 0; i < 11; ++i) Deliver(UsbXferStatus::Error);
    ASSERT_EQ(transport.submitted, 10);
    TestWorks other;
    other->setup->SpectrumOn = '1';
    other->setup->Enable1600 = '0';
    other->wsConnected = 1;
    other->Divide = 3;
    auto otherCtx = std::make_unique<UsbXferCtx>();
    otherCtx->w = other.get();
    otherCtx->divide = &other->Divide;
    otherCtx->transport = &transport;
    // The copy keeps the callback and the fixture's buffer; only userData tells the two streams
    // apart.
    UsbXfer otherXfer = xfer;
    otherXfer.userData = otherCtx.get();
    otherXfer.status = UsbXferStatus::Error;
    cb_in(&otherXfer);
    EXPECT_EQ(transport.submitted, 11) << "the other stream's first error is tolerated";
    otherXfer.status = UsbXferStatus::Completed;
    otherXfer.actualLength = kUsbTransferBytes;
    cb_in(&otherXfer);
    // The order of these deliveries matters. With one shared countdown of 3, the first and fourth
    // completed transfers would give the spectra, both to the other record: 2 and 0 instead of 1
    // and 1.
    Deliver(UsbXferStatus::Completed);
    Deliver(UsbXferStatus::Completed);
    cb_in(&otherXfer);
    EXPECT_EQ(UsbSpectrumCount(other.get()), 1) << "its first transfer of three, not its second";
    EXPECT_EQ(UsbSpectrumCount(w.get()), 1);
}

// Unlike the eleventh error, which leaves the alarm to the thread, a refused submission makes the
// callback itself raise alarm 5, switch the FFT off and mark the remote failure, after a single
// refusal.
TEST_F(CallbackTest, RefusedResubmissionEndsTheStream) {
    transport.submitResult = -4;
    Deliver(UsbXferStatus::Completed);
    EXPECT_EQ(ExistError(w.get(), 5), 1);
    EXPECT_EQ(w->setup->EnableFFT, '0');
    EXPECT_EQ(w->RemoteFail, 1);
}

}  // namespace
