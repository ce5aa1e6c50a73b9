// The device event channel's message: one line of UTF-8 text with five header
// fields and a free parameter, carried in a packet of a 16-bit length and a
// body that is the text or, once the main channel is authenticated, the Base64
// text of its AES-256-CBC encryption under the session key.
//
// Text form (fields separated by one blank):
//
//   | # | field            | form                                                  |
//   |---|------------------|-------------------------------------------------------|
//   | 1 | parameter length | "%02d": UTF-16 code units of the parameter            |
//   | 2 | sequence number  | decimal, "0" on every sent message                    |
//   | 3 | main command     | text without blanks ("SCR_SHR")                       |
//   | 4 | sub command      | text without blanks ("ENABLE_SCR_SHR")                |
//   | 5 | command type     | "EVENT", "REQUEST" or "RESPONSE"                      |
//   | 6 | parameter        | the rest, blanks kept; its fields joined with "/&%"   |
//
// Packet:   | offset 0 | u16 big-endian body length | offset 2 | body (<= 65,535 bytes) |
//
// Messages are values built and parsed on the main thread; the registry is an
// explicit list filled once (IDCMessageRegistration.cpp).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CryptoppUtil;
class IDCMessage;

inline constexpr int kIDCMaxBodyLength = 65535;
inline constexpr int kIDCPacketHeaderLength = 2;
static_assert(kIDCMaxBodyLength == 0xFFFF, "the length field is an unsigned 16-bit number");

// The separators of the parameter.
inline const QString kIDCFieldSeparator = QStringLiteral("/&%");

// What a class declares about itself: its name, the class-level main command,
// sub command and command type, and a factory for the parser.
struct IDCClassInfo {
    QString className;
    QString mainCommand;
    QString subCommand;
    QString commandType;
    std::function<std::shared_ptr<IDCMessage>()> create;
};

// How bodies are protected: the crypto wrapper and whether the main channel has
// finished its authentication (read at the moment a packet is built or parsed).
struct IDCCodecContext {
    CryptoppUtil* crypto = nullptr;  // null: the process-wide one
    std::function<bool()> isAuthComplete;

    bool authComplete() const { return isAuthComplete && isAuthComplete(); }
    CryptoppUtil& cryptoUtil() const;
};

// The outcome of parsing one received body.
struct IDCParseResult {
    std::shared_ptr<IDCMessage> message;  // null when the body was refused
    bool wasEncrypted = false;
    QString error;  // why it was refused
};

// Declares the class-level values and the constructors of a catalogue class.
#define IDC_MESSAGE_CLASS(Name, Base)                       \
public:                                                     \
    Name() : Base(classInfo()) {}                           \
    static const IDCClassInfo& classInfo();                 \
    QString className() const override {                    \
        return QStringLiteral(#Name);                       \
    }                                                       \
                                                            \
protected:                                                  \
    explicit Name(const IDCClassInfo& info) : Base(info) {} \
                                                            \
public:

#define IDC_DEFINE_CLASS(Name, Main, Sub, Type)                                                          \
    const IDCClassInfo& Name::classInfo() {                                                              \
        static const IDCClassInfo info{QStringLiteral(#Name), QStringLiteral(Main), QStringLiteral(Sub), \
                                       QStringLiteral(Type), [] { return std::make_shared<Name>(); }};   \
        return info;                                                                                     \
    }

class IDCMessage {
public:
    IDCMessage();
    virtual ~IDCMessage();
    IDCMessage(const IDCMessage&) = default;
    IDCMessage& operator=(const IDCMessage&) = default;

    static const IDCClassInfo& classInfo();
    virtual QString className() const { return QStringLiteral("IDCMessage"); }

    // ---- fields ----
    int parameterLength = 0;
    int sequenceNumber = 0;
    QString mainCommand;
    QString subCommand;
    QString commandType;
    // Never set: written as "(null)" with length 0, as the phone has always seen it.
    std::optional<QString> parameter;
    QByteArray originalData;  // the plain text a received message was parsed from
    QString encryptKey;       // travels with the message; the cipher does not use it

    // ---- building ----
    // The text form in UTF-8; subclasses fill the parameter from their fields first.
    QByteArray data();
    // The packet; nullopt when the body would exceed 65,535 bytes or cannot be encrypted.
    std::optional<QByteArray> packetData(const QString& encryptKeyText, const IDCCodecContext& context,
                                         QString* whyNot = nullptr);

    // ---- parsing ----
    // A body received on a connection: plain before authentication; afterwards plain only
    // when its header is exactly the alive check, otherwise it must decrypt.
    static IDCParseResult idcMessageWithData(const QByteArray& body, const QString& encryptKeyText,
                                             const IDCCodecContext& context);
    // A plain text as the registered class of its main and sub command; null when it is not
    // a message (fewer than six blank-separated pieces).
    static std::shared_ptr<IDCMessage> messageWithPlainText(const QByteArray& text);
    // Fills the header fields and the parameter from the plain text, then the subclass's fields.
    void initWithData(const QByteArray& text);

    // ---- registry ----
    static void registerMessageClass(const IDCClassInfo& info);
    // The first registered class with these main and sub commands; the base class when none.
    static const IDCClassInfo& classForMainCommandSubCommand(const QString& mainCommand,
                                                             const QString& subCommand);
    static const QList<const IDCClassInfo*>& registeredClasses();

    // Whether the plain text's header is exactly the alive check ("ALIVE" "ALIVE_CHECK").
    static bool isAliveCheckHeader(const QByteArray& plainText);

    // Mouse events and alive checks are not logged.
    virtual bool shouldLogMessage() const { return true; }
    // What the log says of a message: its class and commands, never its parameter.
    QString logSummary() const;

    // The parameter's pieces split at "/&%" (empty list for an absent parameter).
    QStringList parameterPieces() const;
    QString parameterText() const { return parameter.value_or(QString()); }

protected:
    explicit IDCMessage(const IDCClassInfo& info);
    // Subclasses build the parameter from their own fields (sent form).
    virtual void buildParameter() {}
    // Subclasses fill their own fields from the parameter (received form).
    virtual void parseParameter() {}
};

// The tokenizer of the header parser: drops leading separators, then takes the
// text before the next separator; none (text unchanged) when no separator is left.
std::optional<QString> eatStringUntilSeparator(QString& text, const QString& separator);

// Joins fields with "/&%"; null texts are written empty.
QString idcJoinFields(const QStringList& fields);

// Reads one packet from a stream of bytes: the two-byte length, then the body.
// It takes only the bytes of one packet and leaves the rest to the caller.
class IDCPacketReader {
public:
    enum class State { ReadingLength, ReadingBody, Complete };

    // Takes what the packet still needs from `bytes`; returns how many bytes it took.
    qsizetype append(const char* bytes, qsizetype size);
    qsizetype append(const QByteArray& bytes) { return append(bytes.constData(), bytes.size()); }
    State state() const { return state_; }
    // How many more bytes the packet needs (0 when complete).
    qsizetype bytesWanted() const;
    int bodyLength() const { return bodyLength_; }
    const QByteArray& body() const { return body_; }
    bool isEmptyPacket() const { return state_ == State::Complete && bodyLength_ == 0; }
    void reset();

private:
    State state_ = State::ReadingLength;
    unsigned char lengthBytes_[2] = {0, 0};
    int lengthRead_ = 0;
    int bodyLength_ = 0;
    QByteArray body_;
};
