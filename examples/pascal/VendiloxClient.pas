// Runs vendilox_ecr for a point-of-sale application and tells it what became of the payment.
// One unit to copy into the POS: Delphi XE2 or later (Windows), or Free Pascal (Windows or
// Linux). See README.md beside it and docs/integration.md of the program for the whole contract.
//
//   Client := TVendiloxClient.Create('C:\POS\vendilox_ecr.exe');
//   R := Client.Pay(0, 12345, '00000000', 'F2026-0042');
//   if R.Outcome = voApproved then ...
//
// The outcomes are chosen so that money is never lost: an empty result file after a run that may
// have reached the terminal is voInDoubt (the client then asks `vendilox_ecr --last`), never
// "not paid". Texts are Unicode strings, as in Delphi; the file is saved as UTF-8 with a BOM.
unit VendiloxClient;

{$IFDEF FPC}{$MODE DELPHIUNICODE}{$CODEPAGE UTF8}{$ENDIF}

interface

uses
  SysUtils, Classes;

type
  TVendiloxOutcome = (
    voApproved, // the terminal approved: the money moved (a refund was made)
    voDeclined, // the terminal answered with a refusal: no money moved
    voInDoubt,  // the terminal may have charged the card: the cashier checks it
    voNotSent,  // nothing reached the terminal: the sale may be tried again
    voRefused,  // the program refused the parameters: nothing was sent
    voError);   // the program could not be run or could not answer

  TVendiloxLines = array of string;

  // One 12-line report of the result file.
  TVendiloxReport = record
    ResponseCode, TerminalNumber, BatchNumber, TypeCode, CardTypeCode, CardNumber,
    AuthorizationCode, Date, Time, AmountDigits, HeaderFlag: string;
    StatusText, TypeName, CardName, AmountText: string; // AmountText: '123,45'
    function Approved: Boolean;
    function Declined: Boolean;
  end;

  TVendiloxReports = array of TVendiloxReport;

  TVendiloxResult = record
    Outcome: TVendiloxOutcome;
    ExitCode: Integer;          // of the run (of --last for Last); -1 when it did not run
    Reports: TVendiloxReports;  // every report of the result file, in order
    Message: string;            // why, for the log and the cashier
    Stderr: TVendiloxLines;     // unattended lines, decoded
    LastJson: string;           // the answer of --last, when it was asked
    Classification: string;     // its "classification": known, in_doubt, not_sent
    LastParams: TVendiloxLines; // its "params"
    HasLastParams: Boolean;
    function Report: TVendiloxReport; // the last one
  end;

  TVendiloxClient = class
  private
    FExe, FResultFile: string;
    function Run(const Args: array of string; out Stderr, Stdout: TVendiloxLines): Integer;
    function ReadReports(out Reports: TVendiloxReports): Boolean;
    procedure Resolve(var R: TVendiloxResult; const Args: array of string);
  public
    Unattended: Boolean;   // VENDILOX_UNATTENDED=1: no boxes, lines on standard error
    MaxWaitSeconds: Double; // then close requests (keep it above 21 + 5 + Timeout + 5 s)
    // ResultFile: PathToTxt + 'vendilox.txt'; empty: beside the exe.
    constructor Create(const Exe: string; const ResultFile: string = '');
    // Type 0 purchase, 4 void, 10 refund, 60 closing; amount in hundredths; the auth code
    // (8 characters) is required for every type.
    function Pay(AType: Integer; Amount: Int64; const AuthCode: string;
      const Invoice: string = ''; AskLast: Boolean = True): TVendiloxResult;
    // vendilox_ecr --last: what became of the last run, from the program's journal.
    function Last: TVendiloxResult;
  end;

// The reports of a result file; False when it is not whole reports.
function ParseVendiloxReports(const Data: TBytes; out Reports: TVendiloxReports): Boolean;
// Every report an approval: voApproved; every one a decline: voDeclined; else voInDoubt.
function VendiloxOutcomeOf(const Reports: TVendiloxReports): TVendiloxOutcome;
function Windows1250ToString(const Data: TBytes): string;
function VendiloxOutcomeName(O: TVendiloxOutcome): string;

implementation

uses
{$IFDEF MSWINDOWS}
  Windows;
{$ELSE}
  BaseUnix, Unix;
{$ENDIF}

const
  CloseTimerSeconds = 4.0; // from an outcome or a time-out until the program allows closing
  // An approval closes the window by itself when the close timer ticks; a close request is sent
  // only well after that, should it have stayed open, so as not to meet the program ending.
  SelfCloseGraceSeconds = 5.0;
  OperationTitles: array[0..3] of string = (
    'Nákup na terminálu', 'Storno platby', 'Návrat transakce', 'Uzávěrka terminálu');
  Labels: array[0..9] of string = (
    'Stav po zpracování: ', 'Číslo terminálu POS: ', 'Číslo dávky: ', 'Typ transakce: ',
    'Typ karty: ', 'Číslo karty: ', 'Autorizační kód: ', 'Datum transakce: ',
    'Čas transakce: ', 'Částka transakce: ');
  // Windows-1250 bytes 0x80 to 0xFF; the five unassigned ones keep their value.
  Cp1250High: array[$80..$FF] of Word = (
    $20AC, $0081, $201A, $0083, $201E, $2026, $2020, $2021, $0088, $2030, $0160, $2039, $015A,
    $0164, $017D, $0179, $0090, $2018, $2019, $201C, $201D, $2022, $2013, $2014, $0098, $2122,
    $0161, $203A, $015B, $0165, $017E, $017A, $00A0, $02C7, $02D8, $0141, $00A4, $0104, $00A6,
    $00A7, $00A8, $00A9, $015E, $00AB, $00AC, $00AD, $00AE, $017B, $00B0, $00B1, $02DB, $0142,
    $00B4, $00B5, $00B6, $00B7, $00B8, $0105, $015F, $00BB, $013D, $02DD, $013E, $017C, $0154,
    $00C1, $00C2, $0102, $00C4, $0139, $0106, $00C7, $010C, $00C9, $0118, $00CB, $011A, $00CD,
    $00CE, $010E, $0110, $0143, $0147, $00D3, $00D4, $0150, $00D6, $00D7, $0158, $016E, $00DA,
    $0170, $00DC, $00DD, $0162, $00DF, $0155, $00E1, $00E2, $0103, $00E4, $013A, $0107, $00E7,
    $010D, $00E9, $0119, $00EB, $011B, $00ED, $00EE, $010F, $0111, $0144, $0148, $00F3, $00F4,
    $0151, $00F6, $00F7, $0159, $016F, $00FA, $0171, $00FC, $00FD, $0163, $02D9);

function VendiloxOutcomeName(O: TVendiloxOutcome): string;
const
  Names: array[TVendiloxOutcome] of string =
    ('Approved', 'Declined', 'InDoubt', 'NotSent', 'Refused', 'Error');
begin
  Result := Names[O];
end;

// The result file's code page, by its own table: no runtime's code-page support is needed.
function Windows1250ToString(const Data: TBytes): string;
var
  I: Integer;
begin
  SetLength(Result, Length(Data));
  for I := 0 to High(Data) do
    if Data[I] < $80 then
      Result[I + 1] := Char(Data[I])
    else
      Result[I + 1] := Char(Cp1250High[Data[I]]);
end;

function Utf8ToText(const S: RawByteString): string;
begin
{$IFDEF FPC}
  Result := UTF8Decode(S);
{$ELSE}
  Result := UTF8ToString(S);
{$ENDIF}
end;

function HasPrefix(const Prefix, S: string): Boolean;
begin
  Result := Copy(S, 1, Length(Prefix)) = Prefix;
end;

function HasSuffix(const Suffix, S: string): Boolean;
begin
  Result := (Length(S) >= Length(Suffix)) and
    (Copy(S, Length(S) - Length(Suffix) + 1, Length(Suffix)) = Suffix);
end;

procedure AddLine(var Lines: TVendiloxLines; const Line: string);
begin
  SetLength(Lines, Length(Lines) + 1);
  Lines[High(Lines)] := Line;
end;

function IsCode(const Code: string): Boolean;
var
  I: Integer;
begin
  Result := (Length(Code) >= 1) and (Length(Code) <= 3);
  for I := 1 to Length(Code) do
    Result := Result and (Code[I] >= '0') and (Code[I] <= '9');
end;

function TVendiloxReport.Approved: Boolean;
begin
  // Response code 0; 'Transakce zrušena' is the status of an approved refund.
  Result := IsCode(ResponseCode) and (StrToInt(ResponseCode) = 0) and
    ((StatusText = 'Transakce provedena') or (StatusText = 'Transakce zrušena'));
end;

function TVendiloxReport.Declined: Boolean;
begin
  // A code of one to three digits other than success: the terminal refused.
  Result := IsCode(ResponseCode) and (StrToInt(ResponseCode) <> 0);
end;

function TVendiloxResult.Report: TVendiloxReport;
begin
  if Length(Reports) > 0 then
    Result := Reports[High(Reports)]
  else
    Result := Default(TVendiloxReport);
end;

function SplitText(const S, Separator: string): TVendiloxLines;
var
  Rest: string;
  P: Integer;
begin
  Result := nil;
  Rest := S;
  repeat
    P := Pos(Separator, Rest);
    if P = 0 then
    begin
      AddLine(Result, Rest);
      Break;
    end;
    AddLine(Result, Copy(Rest, 1, P - 1));
    Delete(Rest, 1, P + Length(Separator) - 1);
  until False;
end;

function ParseVendiloxReports(const Data: TBytes; out Reports: TVendiloxReports): Boolean;
var
  Text: string;
  Lines, Columns: TVendiloxLines;
  Start, I: Integer;
  Texts: array[0..9] of string;
  R: TVendiloxReport;
begin
  Reports := nil;
  Result := True;
  if Length(Data) = 0 then
    Exit;
  Result := False;
  Text := Windows1250ToString(Data);
  if not HasSuffix(#13#10, Text) then
    Exit;
  Lines := SplitText(Copy(Text, 1, Length(Text) - 2), #13#10);
  if Length(Lines) mod 12 <> 0 then
    Exit;
  Start := 0;
  while Start < Length(Lines) do
  begin
    Columns := SplitText(Lines[Start], '|');
    if (Length(Columns) <> 12) or (Columns[11] <> '') or
      (Lines[Start + 1] <> StringOfChar('-', 35)) then
      Exit;
    for I := 0 to 9 do
    begin
      if not HasPrefix(Labels[I], Lines[Start + 2 + I]) then
        Exit;
      Texts[I] := Copy(Lines[Start + 2 + I], Length(Labels[I]) + 1, MaxInt);
    end;
    if not HasSuffix(' Kč', Texts[9]) then
      Exit;
    R.ResponseCode := Columns[0];
    R.TerminalNumber := Columns[1];
    R.BatchNumber := Columns[2];
    R.TypeCode := Columns[3];
    R.CardTypeCode := Columns[4];
    R.CardNumber := Columns[5];
    R.AuthorizationCode := Columns[6];
    R.Date := Columns[7];
    R.Time := Columns[8];
    R.AmountDigits := Columns[9];
    R.HeaderFlag := Columns[10];
    R.StatusText := Texts[0];
    R.TypeName := Texts[3];
    R.CardName := Texts[4];
    R.AmountText := Copy(Texts[9], 1, Length(Texts[9]) - 3);
    SetLength(Reports, Length(Reports) + 1);
    Reports[High(Reports)] := R;
    Inc(Start, 12);
  end;
  Result := True;
end;

function VendiloxOutcomeOf(const Reports: TVendiloxReports): TVendiloxOutcome;
var
  AllApproved, AllDeclined: Boolean;
  I: Integer;
begin
  AllApproved := Length(Reports) > 0;
  AllDeclined := Length(Reports) > 0;
  for I := 0 to High(Reports) do
  begin
    AllApproved := AllApproved and Reports[I].Approved;
    AllDeclined := AllDeclined and Reports[I].Declined;
  end;
  if AllApproved then
    Result := voApproved
  else if AllDeclined then
    Result := voDeclined
  else
    Result := voInDoubt; // a code that is not a number, or reports that disagree
end;

// An unattended line's text with its \xNN and \\ escapes undone.
function Unescape(const S: string): string;
var
  I: Integer;
begin
  Result := '';
  I := 1;
  while I <= Length(S) do
  begin
    if (S[I] = '\') and (I < Length(S)) and (S[I + 1] = '\') then
    begin
      Result := Result + '\';
      Inc(I, 2);
    end
    else if (S[I] = '\') and (I + 3 <= Length(S)) and (S[I + 1] = 'x') then
    begin
      Result := Result + Char(StrToInt('$' + Copy(S, I + 2, 2)));
      Inc(I, 4);
    end
    else
    begin
      Result := Result + S[I];
      Inc(I);
    end;
  end;
end;

// Just enough JSON for the answer of --last: the value of a key anywhere in it (the keys asked
// for are unique in that answer).
function JsonValueAt(const Json, Key: string): Integer;
var
  Quoted: string;
  At: Integer;
begin
  Quoted := '"' + Key + '"';
  At := Pos(Quoted, Json);
  Result := 0;
  if At = 0 then
    Exit;
  Result := At + Length(Quoted);
  while (Result <= Length(Json)) and (Json[Result] = ' ') do
    Inc(Result);
  if (Result > Length(Json)) or (Json[Result] <> ':') then
  begin
    Result := 0;
    Exit;
  end;
  Inc(Result);
  while (Result <= Length(Json)) and (Json[Result] = ' ') do
    Inc(Result);
end;

function JsonReadString(const Json: string; var I: Integer): string;
begin
  Result := '';
  Inc(I);
  while (I <= Length(Json)) and (Json[I] <> '"') do
  begin
    if Json[I] <> '\' then
      Result := Result + Json[I]
    else
    begin
      Inc(I);
      case Json[I] of
        'n': Result := Result + #10;
        'r': Result := Result + #13;
        't': Result := Result + #9;
        'b': Result := Result + #8;
        'f': Result := Result + #12;
        'u':
          begin
            Result := Result + Char(StrToInt('$' + Copy(Json, I + 1, 4)));
            Inc(I, 4);
          end;
      else
        Result := Result + Json[I];
      end;
    end;
    Inc(I);
  end;
  Inc(I);
end;

function JsonString(const Json, Key: string): string;
var
  I: Integer;
begin
  Result := '';
  I := JsonValueAt(Json, Key);
  if (I > 0) and (I <= Length(Json)) and (Json[I] = '"') then
    Result := JsonReadString(Json, I);
end;

function JsonStringArray(const Json, Key: string; out Items: TVendiloxLines): Boolean;
var
  I: Integer;
begin
  Items := nil;
  I := JsonValueAt(Json, Key);
  Result := (I > 0) and (I <= Length(Json)) and (Json[I] = '[');
  if not Result then
    Exit;
  Inc(I);
  while (I <= Length(Json)) and (Json[I] <> ']') do
    if Json[I] = '"' then
      AddLine(Items, JsonReadString(Json, I))
    else
      Inc(I);
end;

function Seconds: Double;
begin
  Result := GetTickCount64 / 1000.0;
end;

// After a status line 'status: <colour> <caption>': the seconds until the run is to be asked to
// close, or -1 for the operation's title (the run goes on); anything else is an outcome or a
// time-out.
function CloseDelay(const Line: string): Double;
var
  Caption: string;
  I, Blank: Integer;
begin
  Result := -1;
  if not HasPrefix('status: ', Line) then
    Exit;
  Caption := Copy(Line, Length('status: ') + 1, MaxInt);
  Blank := Pos(' ', Caption);
  if Blank = 0 then
    Exit;
  Caption := Copy(Caption, Blank + 1, MaxInt);
  for I := Low(OperationTitles) to High(OperationTitles) do
    if Caption = OperationTitles[I] then
      Exit;
  if (Caption = 'Transakce provedena') or (Caption = 'Transakce zrušena') then
    Result := CloseTimerSeconds + SelfCloseGraceSeconds
  else
    Result := CloseTimerSeconds + 0.5;
end;

// Splits the bytes read so far into lines (LF ends one, a CR before it is dropped); the unended
// rest stays in Pending.
procedure TakeLines(var Pending: RawByteString; var Lines: TVendiloxLines;
  IsStderr: Boolean; var CloseFrom: Double);
var
  P: Integer;
  Raw: RawByteString;
  Line: string;
begin
  repeat
    P := Pos(#10, Pending);
    if P = 0 then
      Exit;
    Raw := Copy(Pending, 1, P - 1);
    Delete(Pending, 1, P);
    if (Length(Raw) > 0) and (Raw[Length(Raw)] = #13) then
      SetLength(Raw, Length(Raw) - 1);
    Line := Utf8ToText(Raw);
    if IsStderr then
    begin
      if not (HasPrefix('box: ', Line) or HasPrefix('status: ', Line) or
        HasPrefix('log: ', Line)) then
        Continue; // the toolkit's own lines
      Line := Unescape(Line);
      if (CloseFrom < 0) and (CloseDelay(Line) >= 0) then
        CloseFrom := Seconds + CloseDelay(Line);
    end;
    AddLine(Lines, Line);
  until False;
end;

{$IFDEF MSWINDOWS}

// One command line as CommandLineToArgvW splits it again: every parameter quoted, backslashes
// doubled only before a quote. No shell is involved.
function QuoteArgument(const A: string): string;
var
  I, Slashes: Integer;
begin
  Result := '"';
  Slashes := 0;
  for I := 1 to Length(A) do
    if A[I] = '\' then
      Inc(Slashes)
    else
    begin
      if A[I] = '"' then
        Result := Result + StringOfChar('\', Slashes * 2 + 1)
      else
        Result := Result + StringOfChar('\', Slashes);
      Result := Result + A[I];
      Slashes := 0;
    end;
  Result := Result + StringOfChar('\', Slashes * 2) + '"';
end;

// taskkill without /F: the close request of Windows, refused by the program until it allows
// closing, so it never cuts a transaction short.
procedure RequestClose(Pid: DWORD);
var
  SI: TStartupInfoW;
  PI: TProcessInformation;
  Line: string;
begin
  FillChar(SI, SizeOf(SI), 0);
  SI.cb := SizeOf(SI);
  Line := 'taskkill /PID ' + IntToStr(Pid);
  UniqueString(Line);
  if CreateProcessW(nil, PWideChar(Line), nil, nil, False, CREATE_NO_WINDOW, nil, nil, SI, PI) then
  begin
    WaitForSingleObject(PI.hProcess, 10000);
    CloseHandle(PI.hProcess);
    CloseHandle(PI.hThread);
  end;
end;

// Appends what a pipe holds now, without waiting for more.
function Drain(Pipe: THandle; var Pending: RawByteString): Boolean;
var
  Available, Got: DWORD;
  Buffer: array[0..65535] of AnsiChar;
begin
  Result := False;
  while PeekNamedPipe(Pipe, nil, 0, nil, @Available, nil) and (Available > 0) do
  begin
    if Available > SizeOf(Buffer) then
      Available := SizeOf(Buffer);
    if not ReadFile(Pipe, Buffer, Available, Got, nil) or (Got = 0) then
      Exit;
    SetLength(Pending, Length(Pending) + Integer(Got));
    Move(Buffer, Pending[Length(Pending) - Integer(Got) + 1], Got);
    Result := True;
  end;
end;

function TVendiloxClient.Run(const Args: array of string;
  out Stderr, Stdout: TVendiloxLines): Integer;
var
  SA: TSecurityAttributes;
  SI: TStartupInfoW;
  PI: TProcessInformation;
  OutRead, OutWrite, ErrRead, ErrWrite: THandle;
  Line, OldValue: string;
  HadValue: Boolean;
  I: Integer;
  Code, Size: DWORD;
  ErrPending, OutPending: RawByteString;
  Started, CloseFrom, NextClose, Due: Double;
begin
  Stderr := nil;
  Stdout := nil;
  FillChar(SA, SizeOf(SA), 0);
  SA.nLength := SizeOf(SA);
  SA.bInheritHandle := True;
  if not CreatePipe(OutRead, OutWrite, @SA, 0) or not CreatePipe(ErrRead, ErrWrite, @SA, 0) then
    RaiseLastOSError;
  SetHandleInformation(OutRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ErrRead, HANDLE_FLAG_INHERIT, 0);
  FillChar(SI, SizeOf(SI), 0);
  SI.cb := SizeOf(SI);
  SI.dwFlags := STARTF_USESTDHANDLES;
  SI.hStdInput := 0;
  SI.hStdOutput := OutWrite;
  SI.hStdError := ErrWrite;
  Line := QuoteArgument(FExe);
  for I := Low(Args) to High(Args) do
    Line := Line + ' ' + QuoteArgument(Args[I]);
  UniqueString(Line);
  // The child takes this process's environment, with the mode set for it alone.
  SetLength(OldValue, 32767);
  Size := GetEnvironmentVariableW('VENDILOX_UNATTENDED', PWideChar(OldValue), 32767);
  HadValue := (Size > 0) or (GetLastError <> ERROR_ENVVAR_NOT_FOUND);
  SetLength(OldValue, Size);
  if Unattended then
    SetEnvironmentVariableW('VENDILOX_UNATTENDED', '1');
  try
    if not CreateProcessW(PWideChar(FExe), PWideChar(Line), nil, nil, True, 0, nil, nil, SI, PI) then
      RaiseLastOSError;
  finally
    if HadValue then
      SetEnvironmentVariableW('VENDILOX_UNATTENDED', PWideChar(OldValue))
    else
      SetEnvironmentVariableW('VENDILOX_UNATTENDED', nil);
    CloseHandle(OutWrite);
    CloseHandle(ErrWrite);
  end;
  ErrPending := '';
  OutPending := '';
  CloseFrom := -1;
  NextClose := -1;
  Started := Seconds;
  // Both outputs are read while the program runs: a full pipe would stop both sides.
  while WaitForSingleObject(PI.hProcess, 20) = WAIT_TIMEOUT do
  begin
    Drain(ErrRead, ErrPending);
    Drain(OutRead, OutPending);
    TakeLines(ErrPending, Stderr, True, CloseFrom);
    TakeLines(OutPending, Stdout, False, CloseFrom);
    Due := Started + MaxWaitSeconds;
    if (CloseFrom >= 0) and (CloseFrom < Due) then
      Due := CloseFrom;
    if (Seconds >= Due) and (Seconds >= NextClose) then
    begin
      RequestClose(PI.dwProcessId);
      NextClose := Seconds + 1.0;
    end;
  end;
  Drain(ErrRead, ErrPending);
  Drain(OutRead, OutPending);
  ErrPending := ErrPending + #10;
  OutPending := OutPending + #10;
  TakeLines(ErrPending, Stderr, True, CloseFrom);
  TakeLines(OutPending, Stdout, False, CloseFrom);
  GetExitCodeProcess(PI.hProcess, Code);
  CloseHandle(PI.hProcess);
  CloseHandle(PI.hThread);
  CloseHandle(OutRead);
  CloseHandle(ErrRead);
  Result := Integer(Code);
end;

{$ELSE}

function TVendiloxClient.Run(const Args: array of string;
  out Stderr, Stdout: TVendiloxLines): Integer;
var
  OutPipe, ErrPipe: TFilDes;
  Argv, EnvList: array of PAnsiChar;
  Texts: array of RawByteString;
  Pid: TPid;
  Status: cInt;
  I, N, Open: Integer;
  P: PPAnsiChar;
  Fds: array[0..1] of TPollFd;
  Pendings: array[0..1] of RawByteString;
  Buffer: array[0..65535] of AnsiChar;
  Got: TSsize;
  Exited: Boolean;
  Started, CloseFrom, NextClose, Due, DrainUntil: Double;
  Unattended1: RawByteString;
begin
  Stderr := nil;
  Stdout := nil;
  // argv and the environment as bytes, prepared before the fork.
  SetLength(Texts, Length(Args) + 1);
  Texts[0] := UTF8Encode(FExe);
  for I := 0 to High(Args) do
    Texts[I + 1] := UTF8Encode(Args[I]);
  SetLength(Argv, Length(Texts) + 1);
  for I := 0 to High(Texts) do
    Argv[I] := PAnsiChar(Texts[I]);
  Argv[High(Argv)] := nil;
  Unattended1 := 'VENDILOX_UNATTENDED=1';
  EnvList := nil;
  P := System.envp;
  while (P <> nil) and (P^ <> nil) do
  begin
    if StrLComp(P^, 'VENDILOX_UNATTENDED=', 20) <> 0 then
    begin
      SetLength(EnvList, Length(EnvList) + 1);
      EnvList[High(EnvList)] := P^;
    end;
    Inc(P);
  end;
  if Unattended then
  begin
    SetLength(EnvList, Length(EnvList) + 1);
    EnvList[High(EnvList)] := PAnsiChar(Unattended1);
  end;
  SetLength(EnvList, Length(EnvList) + 1);
  EnvList[High(EnvList)] := nil;

  if (FpPipe(OutPipe) <> 0) or (FpPipe(ErrPipe) <> 0) then
    raise EOSError.Create('pipe failed');
  Pid := FpFork;
  if Pid < 0 then
    raise EOSError.Create('fork failed');
  if Pid = 0 then
  begin
    // The child: its outputs into the pipes, its input from nowhere, then the program; no shell.
    N := FpOpen('/dev/null', O_RDONLY);
    FpDup2(N, 0);
    FpDup2(OutPipe[1], 1);
    FpDup2(ErrPipe[1], 2);
    FpClose(OutPipe[0]);
    FpClose(ErrPipe[0]);
    FpExecve(PAnsiChar(Texts[0]), @Argv[0], @EnvList[0]);
    FpExit(127);
  end;
  FpClose(OutPipe[1]);
  FpClose(ErrPipe[1]);
  Fds[0].fd := ErrPipe[0];
  Fds[1].fd := OutPipe[0];
  Pendings[0] := '';
  Pendings[1] := '';
  Open := 2;
  Exited := False;
  Result := -1;
  CloseFrom := -1;
  NextClose := -1;
  DrainUntil := 0;
  Started := Seconds;
  // Both outputs are read while the program runs: a full pipe would stop both sides. After the
  // program ended, what it wrote is read to the end (for at most 5 s, should a child of it hold
  // a pipe open).
  while not Exited or ((Open > 0) and (Seconds < DrainUntil)) do
  begin
    for I := 0 to 1 do
    begin
      Fds[I].events := POLLIN;
      Fds[I].revents := 0;
    end;
    if FpPoll(@Fds[0], 2, 50) > 0 then
      for I := 0 to 1 do
        if (Fds[I].fd >= 0) and (Fds[I].revents <> 0) then
        begin
          Got := FpRead(Fds[I].fd, Buffer, SizeOf(Buffer));
          if Got <= 0 then
          begin
            FpClose(Fds[I].fd);
            Fds[I].fd := -1;
            Dec(Open);
          end
          else
          begin
            N := Length(Pendings[I]);
            SetLength(Pendings[I], N + Got);
            Move(Buffer, Pendings[I][N + 1], Got);
          end;
        end;
    TakeLines(Pendings[0], Stderr, True, CloseFrom);
    TakeLines(Pendings[1], Stdout, False, CloseFrom);
    if not Exited and (FpWaitPid(Pid, @Status, WNOHANG) = Pid) then
    begin
      Exited := True;
      DrainUntil := Seconds + 5.0;
      if WIFEXITED(Status) then
        Result := WEXITSTATUS(Status);
      Continue;
    end;
    if Exited then
      Continue;
    Due := Started + MaxWaitSeconds;
    if (CloseFrom >= 0) and (CloseFrom < Due) then
      Due := CloseFrom;
    // Once an outcome or a time-out was shown, the window closes by itself four seconds later
    // or stays open for a user: then it is asked to close. SIGTERM is the program's close
    // request, refused until it allows closing, so it never cuts a transaction short.
    if (Seconds >= Due) and (Seconds >= NextClose) then
    begin
      FpKill(Pid, SIGTERM);
      NextClose := Seconds + 1.0;
    end;
  end;
  for I := 0 to 1 do
  begin
    if Fds[I].fd >= 0 then
      FpClose(Fds[I].fd);
    Pendings[I] := Pendings[I] + #10;
  end;
  TakeLines(Pendings[0], Stderr, True, CloseFrom);
  TakeLines(Pendings[1], Stdout, False, CloseFrom);
end;

{$ENDIF}

constructor TVendiloxClient.Create(const Exe: string; const ResultFile: string);
begin
  inherited Create;
  FExe := ExpandFileName(Exe);
  FResultFile := ResultFile;
  if FResultFile = '' then
    FResultFile := IncludeTrailingPathDelimiter(ExtractFileDir(FExe)) + 'vendilox.txt';
  MaxWaitSeconds := 180;
end;

function TVendiloxClient.ReadReports(out Reports: TVendiloxReports): Boolean;
var
  Stream: TFileStream;
  Data: TBytes;
begin
  Reports := nil;
  try
    Stream := TFileStream.Create(FResultFile, fmOpenRead or fmShareDenyNone);
    try
      SetLength(Data, Stream.Size);
      if Length(Data) > 0 then
        Stream.ReadBuffer(Data[0], Length(Data));
    finally
      Stream.Free;
    end;
  except
    on EStreamError do
    begin
      Result := False;
      Exit;
    end;
  end;
  Result := ParseVendiloxReports(Data, Reports);
end;

function BoxesOf(const Stderr: TVendiloxLines): TVendiloxLines;
var
  I: Integer;
begin
  Result := nil;
  for I := 0 to High(Stderr) do
    if HasPrefix('box: ', Stderr[I]) then
      AddLine(Result, Copy(Stderr[I], 6, MaxInt));
end;

function JoinLines(const Lines: TVendiloxLines): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(Lines) do
    if I = 0 then
      Result := Lines[I]
    else
      Result := Result + '; ' + Lines[I];
end;

function TVendiloxClient.Pay(AType: Integer; Amount: Int64; const AuthCode: string;
  const Invoice: string; AskLast: Boolean): TVendiloxResult;
var
  Args, Stdout, Boxes: TVendiloxLines;
  Reports: TVendiloxReports;
  I, Split: Integer;
  Caption: string;
begin
  Result := Default(TVendiloxResult);
  Result.ExitCode := -1;
  Args := nil;
  AddLine(Args, IntToStr(AType));
  AddLine(Args, IntToStr(Amount));
  AddLine(Args, AuthCode);
  if Invoice <> '' then
    AddLine(Args, Invoice);
  try
    Result.ExitCode := Run(Args, Result.Stderr, Stdout);
  except
    on E: Exception do
    begin
      Result.Outcome := voError;
      Result.Message := 'the program did not start: ' + E.Message;
      Exit;
    end;
  end;
  Boxes := BoxesOf(Result.Stderr);
  if Result.ExitCode <> 0 then
  begin
    for I := 0 to High(Boxes) do
    begin
      Split := Pos(': ', Boxes[I]);
      Caption := Copy(Boxes[I], 1, Split - 1);
      if (Caption = 'Chybné údaje') or (Caption = 'Špatné údaje') or
        HasSuffix('is not a valid integer value.', Boxes[I]) then
      begin
        Result.Outcome := voRefused;
        Result.Message := Boxes[I];
        Exit;
      end;
      if Caption = 'vendilox_ecr' then // another instance runs; this one did nothing
      begin
        Result.Outcome := voError;
        Result.Message := Boxes[I];
        Exit;
      end;
    end;
    // A link or program error: the request may or may not have gone out.
    Result.Outcome := voInDoubt;
    Result.Message := JoinLines(Boxes);
    if Result.Message = '' then
      Result.Message := 'exit code ' + IntToStr(Result.ExitCode);
  end
  else if not ReadReports(Reports) then
  begin
    Result.Outcome := voInDoubt;
    Result.Message := 'result file unreadable';
  end
  else if Length(Reports) = 0 then
  begin
    Result.Outcome := voInDoubt;
    Result.Message := 'no response accepted (time-out or unknown message)';
  end
  else
  begin
    Result.Reports := Reports;
    Result.Outcome := VendiloxOutcomeOf(Reports);
  end;
  if (Result.Outcome = voInDoubt) and AskLast then
    Resolve(Result, Args);
end;

function TVendiloxClient.Last: TVendiloxResult;
var
  Stdout: TVendiloxLines;
  Reports: TVendiloxReports;
  I: Integer;
  Error: string;
begin
  Result := Default(TVendiloxResult);
  Result.ExitCode := -1;
  try
    Result.ExitCode := Run(['--last'], Result.Stderr, Stdout);
  except
    on E: Exception do
    begin
      Result.Outcome := voError;
      Result.Message := 'the program did not start: ' + E.Message;
      Exit;
    end;
  end;
  for I := 0 to High(Stdout) do
    if HasPrefix('{', Stdout[I]) then
      Result.LastJson := Stdout[I];
  Result.Classification := JsonString(Result.LastJson, 'classification');
  Result.HasLastParams := JsonStringArray(Result.LastJson, 'params', Result.LastParams);
  Error := JsonString(Result.LastJson, 'error');
  if Error <> '' then
    Result.Message := Error
  else
    Result.Message := JoinLines(BoxesOf(Result.Stderr));
  if not ReadReports(Reports) then
    Reports := nil;
  if (Result.ExitCode = 0) and (Length(Reports) > 0) then
  begin
    Result.Reports := Reports;
    Result.Outcome := VendiloxOutcomeOf(Reports);
  end
  else if (Result.ExitCode = 0) or (Result.ExitCode = 2) then
    Result.Outcome := voInDoubt
  else if Result.ExitCode = 3 then
    Result.Outcome := voNotSent
  else
  begin
    Result.Outcome := voError;
    if Result.Message = '' then
      Result.Message := 'no answer from the journal';
  end;
end;

// Asks --last about a run that left the outcome open; only an answer about this very run (the
// same parameters) may settle it.
procedure TVendiloxClient.Resolve(var R: TVendiloxResult; const Args: array of string);
var
  L: TVendiloxResult;
  Same: Boolean;
  I: Integer;
begin
  L := Last;
  R.LastJson := L.LastJson;
  R.Classification := L.Classification;
  R.LastParams := L.LastParams;
  R.HasLastParams := L.HasLastParams;
  Same := L.HasLastParams and (Length(L.LastParams) = Length(Args));
  for I := 0 to High(Args) do
    Same := Same and (L.LastParams[I] = Args[I]);
  if not Same then
  begin
    R.Message := R.Message + '; --last gave no answer about this run: ask it again later';
    Exit;
  end;
  if L.Outcome in [voApproved, voDeclined, voNotSent] then
  begin
    R.Outcome := L.Outcome;
    R.Reports := L.Reports;
  end;
  R.Message := R.Message + '; --last: ' + L.Classification;
end;

end.
