Attribute VB_Name = "Vexor"
' Vexor.dll for VBA (Excel, Access, Word ...). Import this module and put
' Vexor.dll beside the workbook's program or on the search path: 64-bit
' Office loads only the 64-bit Vexor.dll (build/windows64), 32-bit Office
' only the 32-bit one (build/windows); a DLL of the other bitness fails to
' load (run-time error 48).
'
' Strings: the scripting family (SendMail, RcvMail, ReadMail ...) takes its
' texts ByRef As String, which VBA hands over as ANSI text (Shift_JIS on a
' Japanese system), and returns a String or a Variant (an array of Strings,
' or a String with the failure text). OAuthAccount returns "" or the
' reason; OAuthToken the token, or "" with the reason in ErrorText.
' Addresses are LongPtr: 4 bytes in 32-bit Office, 8 in 64-bit Office, so
' RcvMail2's callback (AddressOf of a function in a standard module) and
' the counted string array's items keep every bit of an address.
' The plain family (VSendMail, VPOP3, VMIME ...) is cdecl on 32-bit Windows,
' which 32-bit VBA cannot call ("Bad DLL calling convention"); 64-bit
' Windows has one calling convention, so 64-bit Office declares it too.
Option Explicit

' The record of SendMail2: the same fields up to Result, texts as Strings.
Public Type VexorBatchSendBstrRecord
    ToField As String
    FromField As String
    Subject As String
    Body As String
    Attachments As String
    ErrorText As String
    ControlFile As String
    LineText As String
    Reserved As Long
    SleepMs As Long
    PerConnection As Long
    CallPhase As Long
    Result As Long
End Type

#If VBA7 Then
' The counted string array of VPOP3, VIMAP and VMIME: Count strings at
' Items(0 To Count - 1) (addresses of ANSI texts), released with VFreeArray.
Public Type VexorStringArray
    Count As Long
    Items(0 To 255) As LongPtr
End Type

' The record of VSendMail2: the texts as addresses of ANSI texts (the
' first eight fields), then the numbers, then the callback's address.
Public Type VexorBatchSendRecord
    ToField As LongPtr
    FromField As LongPtr
    Subject As LongPtr
    Body As LongPtr
    Attachments As LongPtr
    ErrorText As LongPtr
    ControlFile As LongPtr
    LineText As LongPtr
    Reserved As Long
    SleepMs As Long
    PerConnection As Long
    CallPhase As Long
    Result As Long
    Callback As LongPtr
End Type

#Else
' Office 2007 and earlier (32-bit only, no LongPtr): the record of
' VSendMail2 with Long for every address.
Public Type VexorBatchSendRecord
    ToField As Long
    FromField As Long
    Subject As Long
    Body As Long
    Attachments As Long
    ErrorText As Long
    ControlFile As Long
    LineText As Long
    Reserved As Long
    SleepMs As Long
    PerConnection As Long
    CallPhase As Long
    Result As Long
    Callback As Long
End Type
#End If

#If VBA7 Then
' ---- Office 2010 and later, 32-bit and 64-bit --------------------------
Public Declare PtrSafe Function SendMail Lib "Vexor.dll" (ByRef Server As String, ByRef ToField As String, ByRef FromField As String, ByRef Subject As String, ByRef Body As String, ByRef Attachments As String) As String
Public Declare PtrSafe Function SendMail2 Lib "Vexor.dll" (ByRef Server As String, ByRef Record As VexorBatchSendBstrRecord, ByRef Callback As LongPtr) As Long
Public Declare PtrSafe Function SendMailEx Lib "Vexor.dll" (ByRef LogFile As String, ByRef Server As String, ByRef ToField As String, ByRef FromField As String, ByRef Subject As String, ByRef Body As String, ByRef Attachments As String) As String
Public Declare PtrSafe Function RcvMail Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef CommandText As String, ByRef Folder As String) As Variant
Public Declare PtrSafe Function RcvMail2 Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef CommandText As String, ByRef Folder As String, ByRef Callback As LongPtr) As Variant
Public Declare PtrSafe Function RcvImap Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef Mailbox As String, ByRef CommandText As String, ByRef Folder As String, ByRef Callback As LongPtr) As Variant
Public Declare PtrSafe Function ReadMail Lib "Vexor.dll" (ByRef FileName As String, ByRef Selector As String, ByRef Folder As String) As Variant
Public Declare PtrSafe Function SortMail Lib "Vexor.dll" (ByRef Folder As String, ByRef Key As String, ByRef Flags As Long, ByRef FilterText As String, ByRef Remove As Long) As Variant
Public Declare PtrSafe Function Base64 Lib "Vexor.dll" (ByRef Text As String, ByRef Mode As Long) As String
Public Declare PtrSafe Function DialHangUp Lib "Vexor.dll" () As String
Public Declare PtrSafe Function OAuthAccount Lib "Vexor.dll" (ByRef Name As String, ByRef Settings As String) As Variant
Public Declare PtrSafe Function OAuthToken Lib "Vexor.dll" (ByRef Name As String, ByRef ErrorText As String) As Variant
#If Win64 Then
' ---- 64-bit Office only: the plain family ------------------------------
Public Declare PtrSafe Function VSendMail2 Lib "Vexor.dll" Alias "VSendMail2" (ByVal Server As String, ByRef Record As VexorBatchSendRecord) As Long
Public Declare PtrSafe Function VSendMail Lib "Vexor.dll" (ByVal Server As String, ByVal ToField As String, ByVal FromField As String, ByVal Subject As String, ByVal Body As String, ByVal Attachments As String, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VPOP3 Lib "Vexor.dll" (ByVal Server As String, ByVal User As String, ByVal Password As String, ByVal CommandText As String, ByVal Folder As String, ByRef Items As VexorStringArray, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VIMAP Lib "Vexor.dll" (ByVal Server As String, ByVal User As String, ByVal Password As String, ByVal Mailbox As String, ByVal CommandText As String, ByVal Folder As String, ByRef Items As VexorStringArray, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VMIME Lib "Vexor.dll" (ByVal CommandText As String, ByVal FileName As String, ByVal Folder As String, ByRef Items As VexorStringArray, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VBase64 Lib "Vexor.dll" (ByVal Mode As Long, ByVal InText As String, ByVal InLength As Long, ByVal OutText As String, ByVal OutSize As Long) As Long
Public Declare PtrSafe Function VSortMail Lib "Vexor.dll" (ByRef Count As Long, ByVal Folder As String, ByVal Key As String, ByVal Flags As Long, ByVal FilterText As String, ByVal Remove As Long) As LongPtr
Public Declare PtrSafe Function VFreeArray Lib "Vexor.dll" (ByRef Items As VexorStringArray) As Long
Public Declare PtrSafe Function VexorVersion Lib "Vexor.dll" () As LongPtr
Public Declare PtrSafe Function VexorSetHostCharset Lib "Vexor.dll" (ByVal Charset As String) As Long
Public Declare PtrSafe Function VexorSetTrace Lib "Vexor.dll" (ByVal TraceFunction As LongPtr, ByVal Context As LongPtr, ByVal FileName As String) As Long
Public Declare PtrSafe Sub VFtpSetProgress Lib "Vexor.dll" (ByVal Progress As LongPtr, ByVal Context As LongPtr)
Public Declare PtrSafe Function VexorOAuthAccount Lib "Vexor.dll" (ByVal Name As String, ByVal Settings As String, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VexorOAuthToken Lib "Vexor.dll" (ByVal Name As String, ByVal Token As String, ByVal Size As Long, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VexorOAuthDevice Lib "Vexor.dll" (ByVal Name As String, ByVal Show As LongPtr, ByVal ErrorText As String) As Long
Public Declare PtrSafe Function VexorOAuthLogout Lib "Vexor.dll" (ByVal Name As String, ByVal ErrorText As String) As Long
#Else
' ---- 32-bit Office: VSendMail2 is stdcall, under its decorated name ----
Public Declare PtrSafe Function VSendMail2 Lib "Vexor.dll" Alias "_VSendMail2@8" (ByVal Server As String, ByRef Record As VexorBatchSendRecord) As Long
#End If
#Else
' ---- Office 2007 and earlier: 32-bit only, no PtrSafe, Long for addresses
Public Declare Function SendMail Lib "Vexor.dll" (ByRef Server As String, ByRef ToField As String, ByRef FromField As String, ByRef Subject As String, ByRef Body As String, ByRef Attachments As String) As String
Public Declare Function SendMail2 Lib "Vexor.dll" (ByRef Server As String, ByRef Record As VexorBatchSendBstrRecord, ByRef Callback As Long) As Long
Public Declare Function SendMailEx Lib "Vexor.dll" (ByRef LogFile As String, ByRef Server As String, ByRef ToField As String, ByRef FromField As String, ByRef Subject As String, ByRef Body As String, ByRef Attachments As String) As String
Public Declare Function RcvMail Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef CommandText As String, ByRef Folder As String) As Variant
Public Declare Function RcvMail2 Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef CommandText As String, ByRef Folder As String, ByRef Callback As Long) As Variant
Public Declare Function RcvImap Lib "Vexor.dll" (ByRef Server As String, ByRef User As String, ByRef Password As String, ByRef Mailbox As String, ByRef CommandText As String, ByRef Folder As String, ByRef Callback As Long) As Variant
Public Declare Function ReadMail Lib "Vexor.dll" (ByRef FileName As String, ByRef Selector As String, ByRef Folder As String) As Variant
Public Declare Function SortMail Lib "Vexor.dll" (ByRef Folder As String, ByRef Key As String, ByRef Flags As Long, ByRef FilterText As String, ByRef Remove As Long) As Variant
Public Declare Function Base64 Lib "Vexor.dll" (ByRef Text As String, ByRef Mode As Long) As String
Public Declare Function DialHangUp Lib "Vexor.dll" () As String
Public Declare Function OAuthAccount Lib "Vexor.dll" (ByRef Name As String, ByRef Settings As String) As Variant
Public Declare Function OAuthToken Lib "Vexor.dll" (ByRef Name As String, ByRef ErrorText As String) As Variant
Public Declare Function VSendMail2 Lib "Vexor.dll" Alias "_VSendMail2@8" (ByVal Server As String, ByRef Record As VexorBatchSendRecord) As Long
#End If
