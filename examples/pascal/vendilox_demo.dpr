// A small command line around VendiloxClient.pas, the copy-and-use example as a program:
//   vendilox_demo [--unattended] EXE pay TYPE AMOUNT AUTHCODE [INVOICE]
//   vendilox_demo [--unattended] EXE last
// prints the outcome and the fields of the last report as key=value lines in UTF-8.
program vendilox_demo;

{$IFDEF FPC}{$MODE DELPHIUNICODE}{$CODEPAGE UTF8}{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, {$IFDEF MSWINDOWS}Windows,{$ENDIF} VendiloxClient;

var
  Args: array of string;
  Unattended: Boolean;
  I: Integer;
  Client: TVendiloxClient;
  R: TVendiloxResult;
  Rep: TVendiloxReport;
  Text: string;
  Bytes: RawByteString;

procedure Put(const Key, Value: string);
begin
  Text := Text + Key + '=' + Value + #10;
end;

begin
  Unattended := False;
  Args := nil;
  for I := 1 to ParamCount do
    if ParamStr(I) = '--unattended' then
      Unattended := True
    else
    begin
      SetLength(Args, Length(Args) + 1);
      Args[High(Args)] := ParamStr(I);
    end;
  if (Length(Args) < 2) or not (((Args[1] = 'pay') and (Length(Args) in [5, 6])) or
    ((Args[1] = 'last') and (Length(Args) = 2))) then
  begin
    WriteLn(ErrOutput, 'usage: vendilox_demo [--unattended] EXE pay TYPE AMOUNT AUTHCODE [INVOICE] | EXE last');
    Halt(2);
  end;
  Client := TVendiloxClient.Create(Args[0]);
  try
    Client.Unattended := Unattended;
    if Args[1] = 'pay' then
    begin
      if Length(Args) = 6 then
        R := Client.Pay(StrToInt(Args[2]), StrToInt64(Args[3]), Args[4], Args[5])
      else
        R := Client.Pay(StrToInt(Args[2]), StrToInt64(Args[3]), Args[4]);
    end
    else
      R := Client.Last;
  finally
    Client.Free;
  end;
  Rep := R.Report;
  Text := '';
  Put('outcome', VendiloxOutcomeName(R.Outcome));
  if R.ExitCode >= 0 then
    Put('exit_code', IntToStr(R.ExitCode))
  else
    Put('exit_code', '');
  Put('reports', IntToStr(Length(R.Reports)));
  Put('response_code', Rep.ResponseCode);
  Put('status', Rep.StatusText);
  Put('type_name', Rep.TypeName);
  Put('auth_code', Rep.AuthorizationCode);
  Put('amount_text', Rep.AmountText);
  Put('classification', R.Classification);
  Put('stderr_lines', IntToStr(Length(R.Stderr)));
  Put('message', R.Message);
  Bytes := UTF8Encode(Text);
{$IFDEF MSWINDOWS}
  FileWrite(GetStdHandle(STD_OUTPUT_HANDLE), Bytes[1], Length(Bytes));
{$ELSE}
  FileWrite(StdOutputHandle, Bytes[1], Length(Bytes));
{$ENDIF}
end.
